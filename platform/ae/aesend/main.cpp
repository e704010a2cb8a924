// aesend: sends one event to a running program of the suite and prints the reply.
#include "AEBus.h"
#include "AEErrors.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The grammar is tight because every part has a fixed place: four characters of key, then "=" or
// "+=", then a value split at its first colon.
const char kUsage[] = "usage: aesend [-n] [-r] [-t SECONDS] TARGET CLASS ID [PARAM ...]\n"
                      "  TARGET   the program's signature (four characters, e.g. mRvn), or pid:N\n"
                      "  CLASS ID the event's class and id, four characters each\n"
                      "  PARAM    KEY=VALUE puts a parameter, KEY+=VALUE appends to a list under KEY;\n"
                      "           KEY is four characters (quote it when it has blanks: 'At  =utf8:a.tex')\n"
                      "  VALUE    TYPE:TEXT with TYPE one of\n"
                      "             utxt, utf8, TEXT          text\n"
                      "             shor, long, comp, magn, sing, doub   numbers\n"
                      "             bool                      true or false\n"
                      "             type, enum, keyw, sign    four-character codes\n"
                      "             file                      an absolute path\n"
                      "             prop                      a property of the application, by its code;\n"
                      "                                       CODE@VALUE a property of the object VALUE names\n"
                      "             docu                      a document by its name, or #N by its index\n"
                      "             null                      no value (write null:)\n"
                      "  -n       send without waiting for a reply\n"
                      "  -r       print only the result, text as it is\n"
                      "  -t       seconds to wait for the reply (default 60, 0 for no limit)\n"
                      "exit status: 0 answered, 1 the reply carries an error, 2 not delivered, 64 usage\n";

int usage(const QString& why)
{
    std::fprintf(stderr, "aesend: %s\n%s", why.toLocal8Bit().constData(), kUsage);
    return 64;
}

// Gives the code of exactly four Latin-1 characters and nothing for other text. toLatin1 puts a
// substitute for a character it cannot hold, so the way back to QString differs from the input and
// such text is refused.
std::optional<FourCharCode> codeArg(const QString& s)
{
    QByteArray l1 = s.toLatin1();
    if (s.size() != 4 || QString::fromLatin1(l1) != s)
        return std::nullopt;
    return fourCC({l1[0], l1[1], l1[2], l1[3], 0});
}

// Turns TYPE:TEXT into a descriptor. On failure it gives nothing and leaves the reason in `why`,
// which must not be null, for main to print with the usage.
std::optional<AEDesc> valueArg(const QString& v, QString* why)
{
    // The first colon ends the type, so the text may hold more of them: "utf8:a:b" is type "utf8"
    // with text "a:b".
    qsizetype colon = v.indexOf(u':');
    if (colon < 0) {
        *why = QStringLiteral("the value \"%1\" has no TYPE:").arg(v);
        return std::nullopt;
    }
    const QString type = v.left(colon);
    const QString text = v.mid(colon + 1);
    if (type == u"null")
        return AEDesc();
    if (type == u"file") {
        if (!text.startsWith(u'/')) {
            *why = QStringLiteral("a file must be an absolute path: %1").arg(text);
            return std::nullopt;
        }
        return AEDesc::fromFilePath(text);
    }
    if (type == u"prop") {
        // "CODE" of the application, "CODE@VALUE" of the object VALUE names.
        const qsizetype at = text.indexOf(u'@');
        auto code = codeArg(at < 0 ? text : text.left(at));
        if (!code) {
            *why = QStringLiteral("a property is four characters: %1").arg(text);
            return std::nullopt;
        }
        AEDesc spec = AEDesc::propertySpecifier(*code);
        if (at >= 0) {
            // What follows the first "@" is a whole TYPE:TEXT value, read by the same function, so
            // containers nest. "prop:sTeX@docu:#1" gives the code "sTeX" and then reads "docu:#1";
            // a reason set by the inner call is passed on as it is.
            const std::optional<AEDesc> container = valueArg(text.mid(at + 1), why);
            if (!container)
                return std::nullopt;
            spec.putParam(aekey::From, *container);
        }
        return spec;
    }
    if (type == u"docu") {
        // A document by its name, or "#N" by its index (from 1, negative from the back).
        AEDesc spec = AEDesc::record(aetype::ObjectSpecifier);
        spec.putParam(aekey::Want, AEDesc::fromCode(aetype::Type, fourCC("docu")));
        bool isIndex = false;
        const qlonglong index = text.startsWith(u'#') ? text.mid(1).toLongLong(&isIndex) : 0;
        // Only "#" with a whole number after it is an index: "#2" gives 2 and "#-1" gives -1.
        // "#abc" does not parse, so it becomes a name, with its "#" kept.
        if (isIndex) {
            spec.putParam(aekey::Form, AEDesc::fromCode(aetype::Enumerated, fourCC("indx")));
            spec.putParam(aekey::Selector, AEDesc::fromInt64(index));
        } else {
            spec.putParam(aekey::Form, AEDesc::fromCode(aetype::Enumerated, fourCC("name")));
            spec.putParam(aekey::Selector, AEDesc::fromUTF8(text));
        }
        // A null container means the application itself holds the document.
        spec.putParam(aekey::From, AEDesc());
        return spec;
    }
    auto t = codeArg(type);
    static const QStringList known = {"utxt", "utf8", "TEXT", "shor", "long", "comp", "magn",
                                      "sing", "doub", "bool", "type", "enum", "keyw", "sign"};
    // The list is closed on purpose of the syntax: a four-character type outside it, such as
    // "furl", is refused here even if a coercion to it exists, since paths go through "file".
    if (!t || !known.contains(type)) {
        *why = QStringLiteral("unknown value type \"%1\"").arg(type);
        return std::nullopt;
    }
    // The text starts as 'utxt' and the coercion does the parsing and the range check, so "long:3"
    // becomes a 32-bit 3 while "long:x" gives nothing and sets the reason.
    auto d = coerceDesc(AEDesc::fromUnicodeText(text), *t);
    if (!d)
        *why = QStringLiteral("\"%1\" is not a value of type %2").arg(text, type);
    return d;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool noReply = false, resultOnly = false;
    int timeoutMs = kAEDefaultTimeout;
    // A lone "-" is no option and ends the loop. So does "--", which is taken off the list first
    // and lets a target begin with "-".
    while (!args.isEmpty() && args.first().startsWith(u'-') && args.first().size() > 1) {
        const QString opt = args.takeFirst();
        if (opt == u"-n")
            noReply = true;
        else if (opt == u"-r")
            resultOnly = true;
        else if (opt == u"-t" && !args.isEmpty()) {
            bool ok = false;
            double s = args.takeFirst().toDouble(&ok);
            if (!ok || s < 0 || s > 86400)
                return usage(QStringLiteral("-t takes seconds from 0 to 86400"));
            // Seconds become milliseconds, 1.5 giving 1500. The upper bound of one day gives
            // 86400000, which fits an int; 0 is mapped to the no-limit constant instead of a wait
            // of no length.
            timeoutMs = s == 0 ? kAENoTimeout : int(s * 1000);
        } else if (opt == u"--")
            break;
        else
            return usage(QStringLiteral("unknown option %1").arg(opt));
    }
    if (args.size() < 3)
        return usage(QStringLiteral("TARGET, CLASS and ID are needed"));

    AEDesc target;
    // Tested before the signature, so a bare "pid:" is a bad process id and not a four-character
    // signature.
    if (args[0].startsWith(u"pid:")) {
        bool ok = false;
        qint64 pid = args[0].mid(4).toLongLong(&ok);
        if (!ok || pid <= 0)
            return usage(QStringLiteral("bad process id in %1").arg(args[0]));
        target = AEDesc::fromProcess(pid);
    } else if (auto sig = codeArg(args[0])) {
        target = AEDesc::fromCode(aetype::Signature, *sig);
    } else {
        return usage(QStringLiteral("bad target %1").arg(args[0]));
    }
    auto cls = codeArg(args[1]), id = codeArg(args[2]);
    if (!cls || !id)
        return usage(QStringLiteral("CLASS and ID are four characters each"));
    AEDesc event = AEDesc::event(*cls, *id, target);

    for (const QString& p : args.mid(3)) {
        // The key is four characters whatever they are, so "=" may be one of them.
        bool append = p.size() > 5 && p.mid(4, 2) == u"+=";
        if (p.size() < 5 || (!append && p.at(4) != u'='))
            return usage(QStringLiteral("a parameter is KEY=VALUE: %1").arg(p));
        auto key = codeArg(p.left(4));
        if (!key)
            return usage(QStringLiteral("bad key in %1").arg(p));
        QString why;
        auto value = valueArg(p.mid(append ? 6 : 5), &why);
        if (!value)
            return usage(why);
        if (append) {
            const AEDesc* old = event.param(*key);
            // Works on a copy of the list under the key, then puts it back in place of the old
            // one. The first "+=" for a key starts a new list, and so does one that finds a value
            // that is no list.
            AEDesc list = old && old->isList() ? *old : AEDesc::list();
            list.append(*value);
            event.putParam(*key, list);
        } else {
            event.putParam(*key, *value);
        }
    }

    AEDesc reply;
    QString why;
    uint32_t mode =
        (noReply ? aesendmode::NoReply : aesendmode::WaitReply) | aesendmode::CanInteract | aesendmode::CanSwitchLayer;
    OSErr err = ZAEBus::shared().send(event, noReply ? nullptr : &reply, mode, timeoutMs, &why);
    // This is a failure of the sending itself, hence status 2. An error the receiver's handler
    // gave arrives inside the reply and leads to status 1 below.
    if (err != 0) {
        std::fprintf(stderr, "aesend: error %d: %s\n", int(err), why.toLocal8Bit().constData());
        return 2;
    }
    if (noReply)
        return 0;
    OSErr replyErr = aeReplyError(reply);
    if (resultOnly) {
        if (const AEDesc* result = reply.param(aekey::DirectObject)) {
            // Lists and records are not tried as a string; they, and values with no string form,
            // are printed in the descriptive form. A reply without a direct object prints nothing
            // under -r.
            auto text = result->isRecord() || result->isList() ? std::nullopt : result->toString();
            std::printf("%s\n", (text ? *text : aeDescText(*result)).toUtf8().constData());
        }
    } else {
        std::printf("%s\n", aeDescText(reply).toUtf8().constData());
    }
    // Comes after the printing, so a reply that carries an error still shows its contents on
    // standard output, while number and message go to standard error.
    if (replyErr != 0) {
        const AEDesc* s = reply.param(aekey::ErrorString);
        QString msg = s ? s->toString().value_or(QString()) : QString();
        std::fprintf(stderr, "aesend: error %d%s%s\n", int(replyErr), msg.isEmpty() ? "" : ": ",
                     msg.toUtf8().constData());
        return 1;
    }
    return 0;
}
