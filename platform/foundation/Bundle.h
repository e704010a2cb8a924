// The running application's bundle. An application is installed as bin/<Program> with its
// resources in share/<program>/ beside bin/; the resource tables and "DefaultPrefs" live there.
#pragma once

#include <QString>

// The resource folder of the main bundle: share/<lower-case program name>/ beside the
// program's bin/ folder, unless a test or a tool chose another one.
QString mainBundleResourcePath();
void setMainBundleResourcePath(const QString& path);

// The path of a resource file in the main bundle, empty when there is no such file.
QString mainBundleResourceFile(const QString& nameWithExtension);
