/*
 * Builds two dialogs in code, giving each widget an object name by which it can be found. In the
 * first, choosing a row of the list switches the stack beside it, and closing tells listeners
 * through a signal. The second lays its widgets out at fixed pixel positions, and its bottom
 * buttons all lead to close(). Widgets are created with the dialog as parent, so they are freed
 * with it.
 */
#include "config/configure_dialogs.h"

#include <QCloseEvent>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

Configure::Configure(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Configure"));
    setWindowTitle(tr("Configuration"));
    auto* outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_2"));
    sectionList = new QListWidget(this);
    sectionList->setObjectName(QStringLiteral("sectionList"));
    sectionList->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    sectionList->setSelectionMode(QAbstractItemView::SingleSelection);
    sectionList->setIconSize(QSize(32, 32));
    outer->addWidget(sectionList);
    auto* right = new QVBoxLayout;
    right->setObjectName(QStringLiteral("verticalLayout"));
    sectionStackedWidget = new QStackedWidget(this);
    sectionStackedWidget->setObjectName(QStringLiteral("sectionStackedWidget"));
    right->addWidget(sectionStackedWidget);
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    // The stretch takes the spare width, which keeps the button at the right edge.
    row->addStretch();
    okButton = new QPushButton(tr("Ok"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    row->addWidget(okButton);
    right->addLayout(row);
    outer->addLayout(right);
    // Rows and pages are matched by index alone: row 2 shows the page at index 2, so sections must
    // be added to both in the same order. When the list loses its current row it reports -1, which
    // the stack ignores, leaving the last page in view.
    connect(sectionList, &QListWidget::currentRowChanged, sectionStackedWidget, &QStackedWidget::setCurrentIndex);
    connect(okButton, &QPushButton::clicked, this, &QWidget::close);
}

// The Ok button gets here too, through close(). The signal goes out before the base class handles
// the event, so listeners run while the dialog is still open.
void Configure::closeEvent(QCloseEvent* event) {
    emit aboutToClose();
    QDialog::closeEvent(event);
}

ConfigureFFTDispersionCompensation::ConfigureFFTDispersionCompensation(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ConfigureFFTDispersionCompensation"));
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("Configure FFT Dispersion Compensation"));
    resize(640, 480);
    // No layout manages this dialog, so positions do not follow a resize. They fit the 640-pixel
    // width: 10 + 620 and 545 + 85 both end at 630, leaving a margin of 10.
    auto place = [](QWidget* widget, const char* name, int x, int y, int w, int h) {
        widget->setObjectName(QString::fromLatin1(name));
        widget->setGeometry(x, y, w, h);
    };
    graphicsView = new QGraphicsView(this);
    place(graphicsView, "graphicsView", 10, 10, 620, 320);
    auto* label = new QLabel(tr("File"), this);
    place(label, "label", 10, 345, 40, 24);
    lineEdit = new QLineEdit(this);
    place(lineEdit, "lineEdit", 55, 345, 480, 24);
    pushButton = new QPushButton(tr("Browse..."), this);
    place(pushButton, "pushButton", 545, 345, 85, 24);
    auto* note = new QLabel(tr("Note: The length of the Dispersion Compensation function must equal to the number of "
                               "points per trigger which is 1393."),
                            this);
    note->setWordWrap(true);
    place(note, "label_2", 10, 380, 620, 40);
    showButton = new QPushButton(tr("Show"), this);
    place(showButton, "showButton", 10, 440, 85, 28);
    okButton = new QPushButton(tr("OK"), this);
    place(okButton, "okButton", 450, 440, 85, 28);
    cancelButton = new QPushButton(tr("Cancel"), this);
    place(cancelButton, "cancelButton", 545, 440, 85, 28);
    for (QPushButton* button : {okButton, showButton, cancelButton})
        connect(button, &QPushButton::clicked, this, &QWidget::close);
}

#include "moc_configure_dialogs.cpp"
