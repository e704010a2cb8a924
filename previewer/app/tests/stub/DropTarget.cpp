// Another program's window that takes drops, as a desktop or a mail composer would: it shows
// at the place given and prints what each drop brought, one line an item, then "dropped".
//   galvora_drop_target X Y WIDTH HEIGHT
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class DropTarget : public QWidget {
public:
    DropTarget() { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        say(QStringLiteral("enter"));
        if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        const QMimeData* data = event->mimeData();
        for (const QString& format : data->formats())
            say(QStringLiteral("format ") + format);
        for (const QUrl& url : data->urls())
            say(QStringLiteral("file ") + url.toLocalFile());
        if (data->hasText())
            say(QStringLiteral("text ") + data->text().replace(u'\n', u' '));
        event->acceptProposedAction();
        say(QStringLiteral("dropped"));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: galvora_drop_target X Y WIDTH HEIGHT\n");
        return 64;
    }
    DropTarget window;
    window.setWindowTitle(QStringLiteral("Drop Target"));
    window.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(255, 240, 200));
    window.setPalette(palette);
    window.show();
    say(QStringLiteral("ready"));
    return app.exec();
}
