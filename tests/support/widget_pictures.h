#pragma once
// A widget's picture as a user sees it, saved for a reader to look at: in the folder named by
// PELORIN_TEST_KEEP_FILES when it is set, else in the temporary folder. The picture must show
// more than a plain surface.

#include "tests/support/keep_files.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace widget_pictures {

inline QImage picture_of(QWidget& widget, const std::string& name) {
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    const auto path = keep_files::path_for(name, std::filesystem::temp_directory_path());
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4u) << name << " shows nothing";
    return image;
}

} // namespace widget_pictures
