// AppleEvent descriptors as they arrive from the bus: a read descriptor is shown as text,
// coerced to the plain types, and flattened again to the same descriptor.
#include "AEDesc.h"
#include "FuzzSeeds.h"

#include <cstdlib>

// Inputs that unflatten are flattened and unflattened again, and the second descriptor must equal
// the first or the process aborts. Input that unflattenDesc turns down ends the run quietly. In
// between, the text form and the coercions are run and their results dropped, so there only a
// crash or a sanitizer report counts. When seeds are wanted, start-up writes a nested event and a
// plain integer through the same flattenDesc.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (fuzzseeds::wanted()) {
        AEDesc event = AEDesc::event(fourCC("misc"), fourCC("dosc"), AEDesc::fromProcess(1234));
        AEDesc list = AEDesc::list();
        list.append(AEDesc::fromUTF8(QStringLiteral("日本語")));
        list.append(AEDesc::fromInt32(-7));
        list.append(AEDesc::fromDouble(1.5));
        list.append(AEDesc::fromFilePath(QStringLiteral("/tmp/a b.tex")));
        AEDesc record = AEDesc::record();
        record.putParam(fourCC("pnam"), AEDesc::fromUnicodeText(QStringLiteral("名前")));
        record.putParam(fourCC("bool"), AEDesc::fromBool(true));
        event.putParam(fourCC("----"), list);
        event.putParam(fourCC("prdt"), record);
        event.putParam(fourCC("kfil"), AEDesc::propertySpecifier(fourCC("pnam")));
        fuzzseeds::write(QStringLiteral("event.ae"), flattenDesc(event));
        fuzzseeds::write(QStringLiteral("int.ae"), flattenDesc(AEDesc::fromInt64(1)));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const std::optional<AEDesc> desc = unflattenDesc(fuzzseeds::bytes(data, size), &error);
    if (!desc)
        return 0;
    aeDescText(*desc);
    desc->toBool();
    desc->toInt64();
    desc->toDouble();
    desc->toString();
    desc->toCode();
    desc->toFilePath();
    // Items are numbered from 1, so count() itself is the last index; a null item is skipped.
    for (int64_t i = 1; i <= desc->count(); ++i)
        if (const AEDesc* item = desc->itemAt(i))
            item->toString();
    const std::optional<AEDesc> again = unflattenDesc(flattenDesc(*desc), &error);
    // Descriptors are compared, not bytes, so input that flattens to a different byte form still
    // passes if it means the same.
    if (!again || !(*again == *desc))
        std::abort();
    return 0;
}
