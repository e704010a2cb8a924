// What a helper knows without asking its client: which build it is, the system's TeX (its bin
// folder and trees, from the system's kpsewhich), the editor's installed TeX input files and the
// folders of the installed helper files. A request never changes any of it.
#pragma once

#include <QString>
#include <QStringList>

enum class ZBHelperKind { Editor, Previewer };

struct ZBHelperConfig {
    ZBHelperKind kind = ZBHelperKind::Editor;
    QString texBin;              // the TeX bin folder (resolved)
    QStringList texTrees;        // trees that "ztexinputs" may write into (resolved)
    QStringList mktexlsrTrees;   // folders handed to mktexlsr; empty: the system's own list
    QString ztexInputs;          // the editor's TeX input files installed with the application
    QString localFonts;          // the "fonts" folder of the local tree
    QStringList fontFolders;     // where the system's fonts are searched for linking
    QStringList fontMapFolders;  // folders whose sub-folders name the kanji embeddings
    QString helperFolder;        // where helper programs are installed
    QString policyFolder;        // where their polkit policies are installed
    int toolTimeoutSeconds = 1800;

    static QString label(ZBHelperKind kind);
    static QString bundleVersion(ZBHelperKind kind);
    // The older helpers of this suite that "removeolds" may remove, by a fixed list.
    static QStringList oldHelperLabels(ZBHelperKind kind);

    // From the system's TeX installation.
    static ZBHelperConfig systemConfig(ZBHelperKind kind);
    // The test configuration named by ZB_HELPER_TEST_CONFIG, read only when the real user is
    // root and pkexec did not start the helper; else the system's.
    static ZBHelperConfig forProcess(ZBHelperKind kind);
    // Values of a test configuration file over the system's; false when it cannot be read.
    bool applyTestConfigFile(const QString& path);

    // The fixed environment of every tool run.
    QStringList toolEnvironment() const;
};

// Name of the environment variable of the test configuration.
inline constexpr const char kHelperTestConfigVariable[] = "ZB_HELPER_TEST_CONFIG";
