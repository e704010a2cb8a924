// Morphan's request handling: one property-list request in, one XML property-list reply out,
// and the length-framed stream that carries them.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

class PlistValue;

namespace morph {

// A request's announced length above this is refused before anything is read.
constexpr int64_t kMaxRequestBytes = 64 * 1024 * 1024;

// True when the value is a dictionary (the only kind a request may be); logs otherwise.
bool Is_Kind(const PlistValue& object, const char* className);

// Makes the named environment's context current. The name is length-prefixed: one length
// byte, then the bytes. 0 on success.
int Set_LAAMode(const unsigned char* name);

// The reply to one request; nullopt only when the reply cannot be serialised.
std::optional<QByteArray> Parse_Input(const QByteArray& request);

// Answers framed requests from inFd on outFd until the stream ends; gives the exit status.
int runStream(int inFd, int outFd);

// The whole program: no argument runs the stream, one argument is one request.
int morphanMain(int argc, char** argv);

}  // namespace morph
