// Draws the output-formula pictures of the on-board FFT page (run once; the PNGs are committed):
//   g++ -std=c++20 -fPIC make_formula_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o make && \
//   QT_QPA_PLATFORM=offscreen ./make
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

// Renders each formula as rich text on a transparent image just larger than the text and saves it
// under its table name in the working directory. The application object must exist first because
// text layout needs its fonts.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // In dp1_log the first factor is 1 up to slice 7 and halves with each further step, so slice 9
    // gives 1/4.
    const std::pair<const char*, const char*> pictures[] = {
        {"dp1_real", "O<sub>i</sub> = R<sub>i</sub><sup>2</sup> / 16"},
        {"dp1_imag", "O<sub>i</sub> = I<sub>i</sub><sup>2</sup> / 16"},
        {"dp1_log", "O<sub>i</sub> = 2<sup>&minus;max(slice &minus; 7, 0)</sup> / (10&middot;log<sub>10</sub>(e)) "
                    "&middot; scale &middot; 20&middot;log<sub>10</sub>(A<sub>i</sub> / 16)"},
        {"dp1_log_float", "O<sub>i</sub> = 20&middot;log<sub>10</sub>(A<sub>i</sub> / 16)"},
        {"dp1_amp2", "O<sub>i</sub> = A<sub>i</sub><sup>2</sup> / 2<sup>9 + slice &minus; w</sup>"},
        {"dp1_amp2_float", "O<sub>i</sub> = A<sub>i</sub><sup>2</sup> / 256"},
        {"dp3_amp", "O<sub>i</sub> = A<sub>i</sub> / 1024"},
        {"dp3_log_u8", "O<sub>i</sub> = 20&middot;log<sub>10</sub>(A<sub>i</sub>)"},
        {"dp3_log_u16", "O<sub>i</sub> = 256 &middot; 20&middot;log<sub>10</sub>(A<sub>i</sub>)"},
    };
    for (const auto& [name, formula] : pictures) {
        QTextDocument document;
        // The style sheet affects only HTML set after it, so it comes before setHtml.
        document.setDefaultStyleSheet("body { font-size: 20pt; font-family: serif; }");
        document.setHtml(QString("<body><i>%1</i></body>").arg(formula));
        // The extra 8 pixels leave a margin of 4 on each side, matching the translate below.
        const QSize size = document.size().toSize() + QSize(8, 8);
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage has undefined pixels until filled.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(4, 4);
        document.drawContents(&painter);
        painter.end();
        image.save(QString("%1.png").arg(name));
    }
}
