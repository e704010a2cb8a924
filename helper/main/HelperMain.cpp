// The privileged helper program of one application: started as root through pkexec (or
// directly by root), it serves the requests framed on its standard input until that closes.
#include "ZBSMJobHelper.h"

#ifndef ZB_HELPER_KIND_PREVIEWER
#define ZB_HELPER_LABEL "Morvane.SMJobHelper2"
#define ZB_HELPER_VERSION "6022051"
#else
#define ZB_HELPER_LABEL "Galvora.SMJobHelper"
#define ZB_HELPER_VERSION "5022030"
#endif

// The information list the client reads the installed version from, without running the program.
[[gnu::used]] static const char kInfoPlist[] = "ZBSMJobHelperInfo:"
                                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                               "<plist version=\"1.0\"><dict>"
                                               "<key>CFBundleIdentifier</key><string>" ZB_HELPER_LABEL "</string>"
                                               "<key>CFBundleInfoDictionaryVersion</key><string>6.0</string>"
                                               "<key>CFBundleName</key><string>SMJobHelper</string>"
                                               "<key>CFBundleVersion</key><string>" ZB_HELPER_VERSION "</string>"
                                               "</dict></plist>";

int main()
{
#ifndef ZB_HELPER_KIND_PREVIEWER
    return runHelperService(ZBHelperKind::Editor);
#else
    return runHelperService(ZBHelperKind::Previewer);
#endif
}
