#pragma once
// Finding a widget's controls by object name in tests: a name the page does not have fails the
// test instead of passing silently.

#include <QComboBox>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

template <class T> T* control(QWidget& page, const char* name) {
    T* found = page.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline QStringList items(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}
