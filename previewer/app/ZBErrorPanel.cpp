/*
 * Gathers problem messages in one console window, adding a text only if it is not already listed.
 * Missing-resource reports come in through the installed reporter, are formatted with the file
 * name of the current error book, and end in append_ToList, as direct messages do. The panel is
 * created by the first message and shared through one static pointer, which its destructor resets.
 */
#include "ZBErrorPanel.h"

#include "ZBTFM.h"
#include "ZBText.h"
#include "ZBookInterfaces.h"
#include "ZDVIBook.h"
#include "ZError.h"
#include "ZErrorBook.h"
#include "ZFormat.h"
#include "ZTFMFinders.h"
#include "ZTag.h"

#include <QCloseEvent>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

namespace {

ZBErrorPanel*& panelSlot()
{
    static ZBErrorPanel* panel = nullptr;
    return panel;
}

QString resourceMissingText(const QString& key)
{
    return localizedString(QStringLiteral("ResourceMissing"), key);
}

// Calls back on a close event and lets it continue, so the window still closes normally.
class CloseWatcher : public QObject {
public:
    CloseWatcher(QObject* parent, std::function<void()> onClose) : QObject(parent), mOnClose(std::move(onClose)) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            mOnClose();
        return QObject::eventFilter(object, event);
    }

private:
    std::function<void()> mOnClose;
};

}  // namespace

ZBErrorPanel* ZBErrorPanel::errorPanel()
{
    if (!panelSlot())
        panelSlot() = new ZBErrorPanel();  // kept until the process ends
    return panelSlot();
}

ZBErrorPanel* ZBErrorPanel::existingPanel()
{
    return panelSlot();
}

ZBErrorPanel::ZBErrorPanel() : ZBConsole(QStringLiteral("Error"))
{
    window()->setWindowTitle(QStringLiteral("Errors"));
    auto* clear = new QPushButton(QStringLiteral("Clear"), window());
    setTag(clear, 100);
    connect(clear, &QPushButton::clicked, this, [this, clear] { myAction(clear); });
    if (QLayout* layout = window()->layout())
        layout->addWidget(clear);
    window()->installEventFilter(new CloseWatcher(window(), [this] { windowWillClose(); }));
}

ZBErrorPanel::~ZBErrorPanel()
{
    // Clears the shared pointer, so that a later errorPanel() makes a new panel instead of
    // returning a deleted one.
    if (panelSlot() == this)
        panelSlot() = nullptr;
}

void ZBErrorPanel::append_ToList(const QString& text)
{
    if (mTextList.contains(text))
        return;
    mTextList.append(text);
    appendText_withEOL(ZBText::textWithStr_isMutable(text, false), true);
    makeFrontImmediately(false);
}

void ZBErrorPanel::directMessage(const QString& text)
{
    errorPanel()->append_ToList(text);
}

void ZBErrorPanel::reportMissingWithKey_name(const QString& key, const QString& name)
{
    ZBook* book = currentErrorBook();
    QString fileName;
    if (book)
        if (std::shared_ptr<ZBFileRef> file = book->fileRef())
            fileName = file->fileName();
    if (fileName.isEmpty())
        fileName = resourceMissingText(QStringLiteral("UnknownFile"));
    const QString format = resourceMissingText(key);
    QString text;
    if (key == QLatin1String("MissingFont")) {
        ZDVIBook* dvi = book ? book->asDVIBook() : nullptr;
        // A missing font needs a DVI book, which decides through noteMissingFontOnce whether this
        // name is still to be reported; otherwise no line appears.
        if (!dvi || !dvi->noteMissingFontOnce(name))
            return;
        QString systemName = fontNameForTeXName(name).value_or(QString());
        // The question mark keeps the sentence readable when no system font is known for the TeX
        // name.
        if (systemName.isEmpty())
            systemName = QStringLiteral("?");
        const QString texName = name.isEmpty() ? resourceMissingText(QStringLiteral("UnknownTFM")) : name;
        text = zformat(format, systemName, texName, fileName);
    } else {
        text = zformat(format, name, fileName);
    }
    errorPanel()->append_ToList(text);
}

void ZBErrorPanel::installAsMissingReporter()
{
    setMissingReporter([](const QString& key, const QString& name) { reportMissingWithKey_name(key, name); });
}

void ZBErrorPanel::myAction(QObject* sender)
{
    if (tagOf(sender) == 100) {
        // Emptying the list as well as the window lets a text that was shown before be added
        // again.
        mTextList.clear();
        clearText();
    }
}

void ZBErrorPanel::windowWillClose()
{
    // Runs from the event loop after the close has been handled; with this as context, Qt drops
    // the call if the panel is destroyed first.
    QTimer::singleShot(1, this, [this] { delayedShowInMenu(); });
}

void ZBErrorPanel::delayedShowInMenu()
{
    mShownInMenu = true;
}
