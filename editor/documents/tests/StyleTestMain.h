// What the style tests share: the GUI application on the offscreen platform (the font table
// asks the platform's font database) and the installed fonts of the default pair.
#pragma once

#include "ZAttrString.h"
#include "ZBBiFont.h"
#include "ZBFont.h"
#include "ZBStyleAttributes.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

inline void ensureStyleTestApp()
{
    static QGuiApplication* app = [] {
        if (QCoreApplication::instance())
            return static_cast<QGuiApplication*>(nullptr);
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char arg0[] = "editor_documents_tests";
        static char* argv[] = {arg0, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

class StyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyleTestApp();
        roman = findSuiteFont(QStringLiteral("Courier"));
        kanji = findSuiteFont(QStringLiteral("HiraMinPro-W3"));
        ASSERT_NE(roman, nullptr);
        ASSERT_NE(kanji, nullptr);
    }
    static PlistDict fontAttrs(ZBFont* f, double size)
    {
        return PlistDict{{ZAttr::Font, fontAttrValue(f)}, {ZAttr::FontSize, size}};
    }
    static PlistValue colorValue(double r, double g, double b, double a = 1)
    {
        return PlistValue(std::shared_ptr<const PlistObject>(ZColor::make(r, g, b, a)));
    }
    ZBFont* roman = nullptr;
    ZBFont* kanji = nullptr;
};
