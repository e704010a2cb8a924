// The TeX job of an editor document: for now what the document's settings need of it (the
// 16-bit job flags, the TeX format, the viewer and the input files found in the log), so that
// they round-trip through the file's stored settings. The typesetting machinery takes over this
// class with the same operations.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class ZBDocument;
class ZBTeXFormat;
using ZBTeXFormatRef = std::shared_ptr<const ZBTeXFormat>;

class ZBTeXJob {
public:
    static std::unique_ptr<ZBTeXJob> initWithDocument(ZBDocument* document);
    explicit ZBTeXJob(ZBDocument* document);
    ~ZBTeXJob();

    // The format of new documents: the main preferences' default format when the installation
    // has it, else an invalid format of that title.
    static ZBTeXFormatRef defaultTeXFormat();
    // Whether documents are saved before a job works on them.
    static bool autoSaveMode();
    static void setAutoSaveMode(bool on);

    // Null or empty arguments leave that setting.
    void setJobFlag_format_viewer(const uint16_t* flags, const ZBTeXFormatRef& format, const QString* viewer);
    void getJobFlag_format_viewer(uint16_t* outFlags, ZBTeXFormatRef* outFormat, QString* outViewer) const;
    uint16_t jobFlags() const { return mJobFlags; }
    // The default format on first use.
    ZBTeXFormatRef texFormat();
    const QString& viewer() const { return mViewer; }

    // The job that typesets, and the job of its book's main file: the job itself while it has
    // no book.
    ZBTeXJob* workJob() { return this; }
    ZBTeXJob* mainJob() { return this; }

    const QStringList& inputPathList() const { return mInputPathList; }
    // An empty list changes nothing.
    void setInputPathList(const QStringList& paths);
    bool autoClosesDVI() const { return mAutoClosesDVI; }
    void setAutoClosesDVI(bool on) { mAutoClosesDVI = on; }

    ZBDocument* document() const { return mDocument; }

private:
    ZBDocument* mDocument;
    uint16_t mJobFlags;
    ZBTeXFormatRef mTeXFormat;
    QString mViewer;
    QStringList mInputPathList;
    bool mAutoClosesDVI = true;
};

// The default viewer's name ("Galvora" unless the preferences name another).
QString defaultViewerName();
// A stored viewer name in its current form.
QString normalizeViewerName(const QString& name);
