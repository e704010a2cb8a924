/*
 * Judges from a file's first bytes whether this machine can start it. The path version reads the
 * header and hands it to the byte version, which accepts a "#!" script or an ELF file whose byte
 * order, type and architecture fit constants fixed at compile time. A file that can't be opened
 * counts as not runnable.
 */
#include "ExecutableCheck.h"

#include <QFile>

#include <elf.h>

namespace {

// Both fields must match: EM_X86_64 with ELFCLASS32 is refused.
struct Machine {
    uint16_t machine;
    unsigned char elfClass;
};

// This machine's own architecture, and the 32-bit one its kernel also runs.
constexpr Machine kNative =
#if defined(__x86_64__)
    {EM_X86_64, ELFCLASS64};
#elif defined(__aarch64__)
    {EM_AARCH64, ELFCLASS64};
#elif defined(__i386__)
    {EM_386, ELFCLASS32};
#elif defined(__arm__)
    {EM_ARM, ELFCLASS32};
#elif defined(__powerpc64__)
    {EM_PPC64, ELFCLASS64};
#elif defined(__riscv) && __riscv_xlen == 64
    {EM_RISCV, ELFCLASS64};
#elif defined(__s390x__)
    {EM_S390, ELFCLASS64};
#else
#error "unknown machine"
#endif

constexpr Machine kCompanion =
#if defined(__x86_64__)
    {EM_386, ELFCLASS32};
#elif defined(__aarch64__)
    {EM_ARM, ELFCLASS32};
#else
    // With no second architecture, repeating the native one makes the second comparison below add
    // nothing.
    kNative;
#endif

constexpr unsigned char kNativeData =
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    ELFDATA2LSB;
#else
    ELFDATA2MSB;
#endif

}  // namespace

bool headerCanRunOnThisMachine(const QByteArray& header)
{
    // The interpreter named after "#!" is not looked at.
    if (header.startsWith("#!"))
        return true;
    // The last field read ends at byte 20, so this check must come before the reads below.
    if (header.size() < 20 || !header.startsWith(QByteArray(ELFMAG, SELFMAG)))
        return false;
    const auto* h = reinterpret_cast<const unsigned char*>(header.constData());
    const unsigned char elfClass = h[EI_CLASS];
    if (h[EI_DATA] != kNativeData)
        return false;
    // e_type at 16 and e_machine at 18, in the file's byte order (checked above to be ours).
    const uint16_t type = kNativeData == ELFDATA2LSB ? uint16_t(h[16] | h[17] << 8) : uint16_t(h[16] << 8 | h[17]);
    const uint16_t machine = kNativeData == ELFDATA2LSB ? uint16_t(h[18] | h[19] << 8) : uint16_t(h[18] << 8 | h[19]);
    // Position-independent executables are marked ET_DYN, like shared libraries, so both types
    // have to pass.
    if (type != ET_EXEC && type != ET_DYN)
        return false;
    return (machine == kNative.machine && elfClass == kNative.elfClass) ||
           (machine == kCompanion.machine && elfClass == kCompanion.elfClass);
}

bool canRunOnThisMachine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A shorter file yields fewer bytes, which the size check handles.
    return headerCanRunOnThisMachine(f.read(64));
}
