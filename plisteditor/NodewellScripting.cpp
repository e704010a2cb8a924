/*
 * Carries requests from scripting clients to open documents and reports back to those clients,
 * both as Apple events. An incoming set-data event is checked for its property, its text is parsed
 * as a property list, and the request is carried out on the document with the same path. An "odoc"
 * request leaves its dictionary, with the sender's process added, in the document as the client
 * record. Such a record supplies the path and the address when a report goes out.
 */
#include "NodewellScripting.h"

#include "AEBus.h"
#include "AEErrors.h"
#include "MyDocument.h"
#include "PlistCodec.h"
#include "TreeNode.h"
#include "ZDocumentController.h"

#include <QWidget>

#include <cstring>

namespace {

constexpr FourCharCode kCoreSuite = fourCC("core");
constexpr FourCharCode kSetData = fourCC("setd");
constexpr AEKeyword kDataParam = fourCC("data");
const QString kRequestFailure =
    QStringLiteral("Failed request. Request must be string of dictionary with keys 'event', 'plistPath'.");

}  // namespace

std::optional<PlistDict> requestDictionaryFromString(const QString& string)
{
    const PlistReadResult r = readPlistAnyFormat(string.toUtf8());
    if (!r.ok()) {
        nodewellLog(QStringLiteral("Failed setNodewellRequest. %1").arg(r.error));
        return std::nullopt;
    }
    // A list that parses but has something other than a dictionary at its top gives nullopt
    // without a log line here; setNodewellRequest logs the failure.
    if (const PlistDict* d = r.value.dict())
        return *d;
    return std::nullopt;
}

std::optional<QByteArray> senderPSNOfAppleEvent(const AEDesc& event)
{
    const AEDesc* addr = event.attribute(aekey::Address);
    if (!addr)
        return std::nullopt;
    // The sender's address may arrive as another descriptor type, so it is coerced first; a result
    // of any length but 8 bytes counts as no sender.
    const std::optional<AEDesc> psn = coerceDesc(*addr, aetype::ProcessSerial);
    if (!psn || psn->data().size() != 8)
        return std::nullopt;
    return psn->data();
}

void setNodewellRequest(const QString& request, const std::optional<QByteArray>& senderPSN)
{
    nodewellLog(QStringLiteral("Received: setNodewellRequest: %1").arg(request));
    const std::optional<PlistDict> dict = requestDictionaryFromString(request);
    const QString* event = dict ? dict->string_ForKey(QStringLiteral("event")) : nullptr;
    const QString* path = dict ? dict->string_ForKey(QStringLiteral("plistPath")) : nullptr;
    if (!event || !path) {
        nodewellLog(kRequestFailure);
        return;
    }
    // The copy keeps every key of the request and adds "clientPSN", the key under which
    // notifyNodewellClient looks for the address.
    PlistDict record = *dict;
    if (senderPSN)
        record.set(QStringLiteral("clientPSN"), *senderPSN);
    MyDocument* doc = nullptr;
    if (ZDocumentController::hasSharedDocumentController()) {
        ZDocumentController* dc = ZDocumentController::sharedDocumentController();
        // Documents with windows come first in window order, then those the window list lacks, so
        // when two documents share the path the one earlier in window order gets the request.
        std::vector<ZDocument*> order = dc->documentsInWindowOrder();
        for (ZDocument* d : dc->documents()) {
            if (std::find(order.begin(), order.end(), d) == order.end())
                order.push_back(d);
        }
        for (ZDocument* d : order) {
            // The path as it stands: another spelling of the same file is no match.
            if (d->filePath() == *path) {
                doc = dynamic_cast<MyDocument*>(d);
                if (doc)
                    break;
            }
        }
    }
    if (!doc) {
        nodewellLog(QStringLiteral("Failed request. File not found: \"%1\".").arg(*path));
        return;
    }
    if (*event == QLatin1String("odoc")) {
        doc->setNodewellClient(record);
    } else if (*event == QLatin1String("save")) {
        doc->saveDocumentCommand();
    } else if (*event == QLatin1String("clos")) {
        // The answer may come after the document has been destroyed; the QPointer is null by then
        // and the callback does nothing. The success line below is logged whether or not the user
        // lets the document close.
        doc->canCloseDocumentWithCompletion([doc = QPointer<MyDocument>(doc)](bool shouldClose) {
            if (doc && shouldClose)
                doc->close();
        });
    } else {
        nodewellLog(kRequestFailure);
        return;
    }
    nodewellLog(QStringLiteral("Success setNodewellRequest."));
}

bool sendSetDataEventToProcess(const std::optional<QByteArray>& psn, FourCharCode property, const PlistDict& report)
{
    if (!psn || psn->size() != 8)
        return false;
    const QByteArray xml = writePlist(report, PlistFormat::XML);
    if (xml.isEmpty())
        return false;
    const AEDesc target(aetype::ProcessSerial, *psn);
    AEDesc event = AEDesc::event(kCoreSuite, kSetData, target);
    event.putParam(aekey::DirectObject, AEDesc::propertySpecifier(property));
    event.putParam(kDataParam, AEDesc::fromUnicodeText(QString::fromUtf8(xml)));
    // No reply is requested, so a true result means that the event was sent, not that the client
    // acted on it.
    const OSErr err = ZAEBus::shared().send(
        event, nullptr, aesendmode::NoReply | aesendmode::CanInteract | aesendmode::CanSwitchLayer, kAEDefaultTimeout);
    return err == aeerr::NoErr;
}

bool notifyNodewellClient(const QString& event, const PlistDict& clientRecord)
{
    PlistDict report;
    report.set(QStringLiteral("event"), event);
    if (const QString* path = clientRecord.string_ForKey(QStringLiteral("plistPath")))
        report.set(QStringLiteral("plistPath"), *path);
    // A record without "clientPSN" leaves this empty, and sendSetDataEventToProcess then returns
    // false without sending.
    std::optional<QByteArray> psn;
    if (const QByteArray* d = clientRecord.data_ForKey(QStringLiteral("clientPSN")))
        psn = *d;
    return sendSetDataEventToProcess(psn, kNodewellReportProperty, report);
}

void installNodewellScripting()
{
    ZAEBus::shared().installHandler(kCoreSuite, kSetData, [](const AEDesc& event, AEDesc&) -> OSErr {
        const AEDesc* spec = event.param(aekey::DirectObject);
        const AEDesc* selector = spec ? spec->param(aekey::Selector) : nullptr;
        const std::optional<FourCharCode> property = selector ? selector->toCode() : std::nullopt;
        if (!property || *property != kNodewellRequestProperty)
            return OSErr(-1728);
        const AEDesc* data = event.param(kDataParam);
        const std::optional<QString> text = data ? data->toString() : std::nullopt;
        if (!text)
            return OSErr(-1715);
        // The event counts as handled once its text has been read; a request that fails inside
        // this call is only logged, and the client gets no error for it.
        setNodewellRequest(*text, senderPSNOfAppleEvent(event));
        return OSErr(aeerr::NoErr);
    });
}
