// The window of a DVI document: page layout in the view, navigation, zoom, fit kinds and
// rotation on the real view, and what it paints.
#include "AppTestSupport.h"

#include "ZBAppDelegate.h"
#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBGeometry.h"
#include "ZPager.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class DrawViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDocs = new QTemporaryDir;
        sYoko = typesetWithPlatex(sDocs->path(), "yoko", QString::fromUtf8(kYokoSource)).value_or(QString());
        sTate = typesetWithPlatex(sDocs->path(), "tate", QString::fromUtf8(kTateSource)).value_or(QString());
    }
    static void TearDownTestSuite() { delete sDocs; }

    ZBDocument* open(const QString& path)
    {
        ZBDocument* doc = ZBDocumentController::openDocumentWithPath(path, false);
        if (doc) {
            doc->window()->resize(700, 900);
            QApplication::processEvents();
        }
        return doc;
    }

    TestConfigHome mHome;
    LaunchedApp mApp;
    static QTemporaryDir* sDocs;
    static QString sYoko, sTate;
};

QTemporaryDir* DrawViewTest::sDocs = nullptr;
QString DrawViewTest::sYoko, DrawViewTest::sTate;

TEST_F(DrawViewTest, OpensAtTheTopOfPageOne)
{
    ASSERT_TRUE(mApp.launched());
    for (const QString& path : {sYoko, sTate}) {
        ASSERT_FALSE(path.isEmpty());
        ZBDocument* doc = open(path);
        ASSERT_TRUE(doc) << path.toStdString();
        ZBDrawView* view = doc->drawView();
        EXPECT_EQ(view->currentPage(), 0) << path.toStdString();
        EXPECT_DOUBLE_EQ(view->scrollPageValue(), 0.0) << path.toStdString();
        EXPECT_EQ(view->verticalScrollBar()->value(), 0);
        doc->close();
        QApplication::processEvents();
    }
}

}  // namespace
