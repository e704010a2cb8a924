// Another program's window that things are dragged from, as a file manager would: it shows at
// the place given and, when pressed, drags the files (as "text/uri-list") and the text (as
// "text/plain") it was given, offering the copy operation. It prints "ready" once shown and
// "dragged" with the operation taken when a drag ends.
//   morvane_drag_source X Y WIDTH HEIGHT [--text=TEXT] [FILE...]
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class DragSource : public QWidget {
public:
    DragSource(QStringList files, QString text) : mFiles(std::move(files)), mText(std::move(text)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& f : mFiles)
            urls.append(QUrl::fromLocalFile(f));
        if (!urls.isEmpty())
            data->setUrls(urls);
        if (!mText.isNull())
            data->setText(mText);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction taken = drag->exec(Qt::CopyAction);
        say(taken == Qt::CopyAction ? "dragged copy" : "dragged none");
    }

private:
    QStringList mFiles;
    QString mText;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: morvane_drag_source X Y WIDTH HEIGHT [--text=TEXT] [FILE...]\n");
        return 64;
    }
    QStringList files;
    QString text;
    for (qsizetype i = 5; i < args.size(); ++i) {
        if (args[i].startsWith(QLatin1String("--text=")))
            text = args[i].mid(7);
        else
            files.append(args[i]);
    }
    DragSource window(files, text);
    window.setWindowTitle(QStringLiteral("Drag Source"));
    window.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, QColor(40, 160, 60));
    window.setPalette(p);
    window.show();
    QTimer::singleShot(300, [] { say("ready"); });
    return app.exec();
}
