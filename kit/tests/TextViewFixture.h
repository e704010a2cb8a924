// A shown text view with the mono stand-in of "Courier", for the text-view tests.
#pragma once

#include "ZBTextView.h"
#include "ZFontTable.h"

#include <QApplication>
#include <QStringList>

#include <gtest/gtest.h>

struct TextViewFixture : ::testing::Test {
    TextViewFixture()
    {
        view.resize(400, 300);
        view.setBaseFont(*fontForName("Courier", 12));
        view.setTextContainerInset(4);
        view.show();
    }
    void setText(const QString& text)
    {
        view.setPlainText(text);
        QApplication::processEvents();
    }
    // Numbered lines of Japanese text.
    static QString manyLines(int n)
    {
        QStringList lines;
        for (int i = 0; i < n; ++i)
            lines << QStringLiteral("%1 行目の文章です。").arg(i);
        return lines.join('\n');
    }
    ZBTextView view;
};
