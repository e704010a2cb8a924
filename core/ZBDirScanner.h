// Walking folder trees breadth first, following links and never entering one folder twice,
// and finding a file by name in a tree.
#pragma once

#include "ZBFileRef.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <utility>

class ZBDirScanner {
public:
    ZBDirScanner();
    virtual ~ZBDirScanner();
    ZBDirScanner(const ZBDirScanner&) = delete;
    ZBDirScanner& operator=(const ZBDirScanner&) = delete;

    void scanDirectory(const QString& folderPath);
    void scanDirFRef(const ZBFileRefPtr& folder);
    void prepare_DirPath(const QString& path);
    void prepare_FilePath(const QString& path);

    // Whether to enter the folder.
    virtual bool parseDirPath(const QString& path);
    virtual void parseFilePath(const QString& path);

protected:
    std::deque<QString> mDirPathQueue;
    std::set<std::pair<uint64_t, uint64_t>> mVolNodeHistory;  // (volume, node) of accepted folders
    bool mStopFlag = false;

private:
    void listFolder(const QString& folder);
};

class ZBPrefDirScanner : public ZBDirScanner {
public:
    // The preference folders come from the application: level 1 default, 2 user.
    using PrefFolderLookup = std::function<ZBFileRefPtr(const QString& name, int level)>;
    static void setPrefFolderLookup(PrefFolderLookup lookup);

    // The sub-folder of that name in the default, then in the user preference folder.
    void scanBothPrefWithName(const QString& name);
};

class ZBFileFinder : public ZBDirScanner {
public:
    static std::unique_ptr<ZBFileFinder> finder();

    // The path of the first file found (breadth first), or null.
    QString findFileWithName1_name2_inDirectory(const QString& name1, const QString& name2, const QString& folder);
    ZBFileRefPtr findFileWithName1_name2_inDirFRef(const QString& name1, const QString& name2,
                                                   const ZBFileRefPtr& folder);
    // The same with one name, by a finder made for the call.
    static QString findFileWithName_inDirectory(const QString& name, const QString& folder);
    static ZBFileRefPtr findFileWithName_inDirFRef(const QString& name, const ZBFileRefPtr& folder);

    void clearHistory();
    bool parseDirPath(const QString& path) override;
    bool find_InDir(const QString& folder);
    QString find1_InDir_name(const QString& folder, const QString& name) const;

private:
    QString mFoundPath;
    QString mName1;
    QString mName2;
};
