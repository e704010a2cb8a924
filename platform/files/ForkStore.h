// Where the file system keeps what a Mac file carries beside its data: the Finder info (type
// and creator in the first 8 of 32 bytes) and the resource fork. Both live in extended
// attributes ("user.com.apple.FinderInfo", "user.com.apple.ResourceFork"); where the file
// system refuses user attributes, or the fork is too large for one, they go to the AppleDouble
// file "._name" beside the file. Reading takes either, the attribute first.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace zfiles {

extern const char* const kFinderInfoXattr;
extern const char* const kResourceForkXattr;

enum class ForkStore { Automatic, ExtendedAttribute, AppleDouble };

// ---- Finder info (32 bytes); none when the file has none (err ENODATA) or it cannot be read.
std::optional<QByteArray> readFinderInfo(const QString& path, int* err = nullptr);
// Type and creator, 0 each when the file has no Finder info; false only when it cannot be read.
bool readTypeAndCreator(const QString& path, uint32_t* type, uint32_t* creator, int* err = nullptr);
// 0xFFFFFFFF leaves a value as it is. An all-zero Finder info is removed.
bool writeTypeAndCreator(const QString& path, uint32_t type, uint32_t creator, int* err = nullptr);

// ---- resource fork: none when there is none; an empty fork is empty data.
std::optional<QByteArray> readResourceForkData(const QString& path, int* err = nullptr);
// The fork's length, 0 when there is none.
uint64_t resourceForkLength(const QString& path);
bool hasResourceForkEntry(const QString& path);
// Replaces the whole fork; the other store's copy is removed so that readers agree.
bool writeResourceForkData(const QString& path, const QByteArray& fork, ForkStore store = ForkStore::Automatic,
                           int* err = nullptr);

// Where the fork was last found or written (for tests and diagnostics).
ForkStore resourceForkStoreOf(const QString& path);

}  // namespace zfiles
