// Build tool: merges dictionary property lists into one XML property list. Each library keeps
// the keys of its own messages and tables; an application's table is the merge of them all.
//   zb_mergeplists OUTPUT INPUT...
// Nested dictionaries merge key by key; a key given twice with different values is an error.
#include "PlistCodec.h"

#include <cstdio>

namespace {

bool merge(PlistDict& into, const PlistDict& from, const QString& path, const QString& file)
{
    for (const auto& [key, value] : from) {
        const QString name = path.isEmpty() ? key.string() : path + QLatin1Char('/') + key.string();
        PlistValue* existing = into.find(key);
        if (!existing) {
            into.set(key, value);
        } else if (existing->dict() && value.dict()) {
            if (!merge(*existing->mutableDict(), *value.dict(), name, file))
                return false;
        } else if (!(*existing == value)) {
            std::fprintf(stderr, "mergeplists: %s: \"%s\" is already given another value\n", qPrintable(file),
                         qPrintable(name));
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: zb_mergeplists OUTPUT INPUT...\n");
        return 2;
    }
    PlistDict result;
    for (int i = 2; i < argc; ++i) {
        const QString file = QString::fromLocal8Bit(argv[i]);
        const PlistReadResult r = readPlistFile(file);
        if (!r.ok() || !r.value.dict()) {
            std::fprintf(stderr, "mergeplists: %s: %s\n", qPrintable(file),
                         r.ok() ? "not a dictionary" : qPrintable(r.error));
            return 1;
        }
        if (!merge(result, *r.value.dict(), QString(), file))
            return 1;
    }
    QString error;
    if (!writePlistFile(PlistValue(result), QString::fromLocal8Bit(argv[1]), PlistFormat::XML, &error)) {
        std::fprintf(stderr, "mergeplists: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
