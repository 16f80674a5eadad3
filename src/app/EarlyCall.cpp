// SPDX-License-Identifier: MIT
#include "app/EarlyCall.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::early {
namespace {

// The name picks the program on the bus, the path the object in it, and the interface the set of
// methods on that object; callSessionApiAt sends all three with the member.
constexpr char serviceName[] = "app.orvane.Orvane";
constexpr char objectPath[] = "/app/orvane/Orvane";
constexpr char interfaceName[] = "app.orvane.Orvane1";

// Message types and header fields of the D-Bus wire format.
constexpr unsigned char methodCall = 1;
constexpr unsigned char methodReturn = 2;
constexpr unsigned char errorReply = 3;
// Set on the call only: the bus then answers with an error instead of starting a program that owns
// the name.
constexpr unsigned char noAutoStart = 0x2;
constexpr unsigned char pathField = 1;
constexpr unsigned char interfaceField = 2;
constexpr unsigned char memberField = 3;
constexpr unsigned char errorNameField = 4;
constexpr unsigned char replySerialField = 5;
constexpr unsigned char destinationField = 6;
constexpr unsigned char signatureField = 8;

// A reply carries the serial of the message it answers, so the two must differ for the Hello reply
// to be told from the call's, and neither may be 0, which D-Bus forbids.
constexpr uint32_t helloSerial = 1;
constexpr uint32_t callSerial = 2;

// What libdbus says in these cases, which the command line may show.
constexpr char noReplyName[] = "org.freedesktop.DBus.Error.NoReply";
constexpr char noReplyText[] =
    "Did not receive a reply. Possible causes include: the remote application did not send a reply, "
    "the message bus security policy blocked the reply, the reply timeout expired, or the network "
    "connection was broken.";
// Also returned when the bus's data cannot be read or does not fit the buffer, because by then the
// call has been sent and NotSent would be wrong.
constexpr char disconnectedName[] = "org.freedesktop.DBus.Error.Disconnected";
constexpr char disconnectedText[] = "Not connected to D-Bus server";

// Cuts what does not fit and always ends with NUL, so `size` must be at least 1. The length is
// explicit because `from` may point into a received message: with a size of 256, at most 255 bytes
// are taken.
void copy(char *to, size_t size, const char *from, size_t length)
{
    const size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

Answer failed(const char *name, const char *message)
{
    Answer answer;
    answer.state = Answer::State::Failed;
    copy(answer.errorName, sizeof answer.errorName, name, std::strlen(name));
    copy(answer.errorMessage, sizeof answer.errorMessage, message, std::strlen(message));
    return answer;
}

// One outgoing message, little-endian; alignment counts from its own first byte.
class Writer
{
public:
    const unsigned char *data() const { return m_data; }
    size_t size() const { return m_size; }
    bool overflowed() const { return m_overflow; }

    // A full buffer drops the byte and sets the flag, so callers write a whole message first and
    // ask overflowed() once before sending.
    void byte(unsigned char value)
    {
        if (m_size < sizeof m_data)
            m_data[m_size++] = value;
        else
            m_overflow = true;
    }
    void pad(size_t alignment)
    {
        while (m_size % alignment != 0 && !m_overflow)
            byte(0);
    }
    void u32(uint32_t value)
    {
        pad(4);
        for (int i = 0; i < 4; ++i)
            byte(static_cast<unsigned char>(value >> (8 * i)));
    }
    // Overwrites four bytes that were written earlier, for a length known only afterwards. It
    // never extends the message, and does nothing when the four bytes are not all there.
    void put(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4 && at + 4 <= m_size; ++i)
            m_data[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    void text(const char *value)
    {
        const size_t length = std::strlen(value);
        u32(static_cast<uint32_t>(length));
        for (size_t i = 0; i < length; ++i)
            byte(static_cast<unsigned char>(value[i]));
        // The closing NUL is sent but not counted: "Hello" goes out as length 5, five letters and
        // one more byte.
        byte(0);
    }
    // A header field is a struct of a code and a variant. It starts on a multiple of 8; the
    // variant's signature is its length 1, the type letter and a NUL, and the value follows.
    void field(unsigned char code, char type, const char *value)
    {
        pad(8);
        byte(code);
        byte(1);
        byte(static_cast<unsigned char>(type));
        byte(0);
        text(value);
    }

private:
    unsigned char m_data[1024] = {};
    size_t m_size = 0;
    bool m_overflow = false;
};

// A method call without arguments.
void writeCall(Writer &writer, uint32_t serial, unsigned char flags, const char *destination,
               const char *path, const char *interface, const char *member)
{
    writer.byte('l');
    writer.byte(methodCall);
    writer.byte(flags);
    writer.byte(1); // protocol version
    writer.u32(0);  // no body
    writer.u32(serial);
    // The length of the field array is not known yet, so a 0 holds its place here and put() fills
    // it in below.
    const size_t lengthAt = writer.size();
    writer.u32(0);
    const size_t fieldsStart = writer.size();
    writer.field(pathField, 'o', path);
    writer.field(interfaceField, 's', interface);
    writer.field(memberField, 's', member);
    writer.field(destinationField, 's', destination);
    // Counted before the last padding, which the format leaves out of the length. For Hello the
    // fields run from byte 16 to 125, so 109 is stored, and the pad then brings the message to 128
    // bytes.
    writer.put(lengthAt, static_cast<uint32_t>(writer.size() - fieldsStart));
    writer.pad(8);
}

// One received message, read in its own byte order.
class Reader
{
public:
    Reader(const unsigned char *data, size_t size, bool bigEndian)
        : m_data(data), m_size(size), m_bigEndian(bigEndian)
    {}

    size_t position() const { return m_position; }
    bool ok() const { return m_ok; }

    // Moving past the end only clears ok() and leaves the position, so m_position never exceeds
    // m_size; the subtraction in text() relies on that.
    void seek(size_t position)
    {
        if (position > m_size)
            m_ok = false;
        else
            m_position = position;
    }
    // Rounds up to the next multiple: with 8, position 13 becomes 16 and 16 stays.
    void align(size_t alignment) { seek((m_position + alignment - 1) / alignment * alignment); }
    // Reading past the end gives 0 and clears ok() for good, so a caller may read several values
    // and check once.
    unsigned char byte()
    {
        if (m_position >= m_size) {
            m_ok = false;
            return 0;
        }
        return m_data[m_position++];
    }
    uint32_t u32()
    {
        align(4);
        if (m_position + 4 > m_size) {
            m_ok = false;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint32_t b = m_data[m_position + static_cast<size_t>(i)];
            // The bytes 6d 00 00 00 in a little-endian message and 00 00 00 6d in a big-endian one
            // both give 109.
            value |= b << (m_bigEndian ? 8 * (3 - i) : 8 * i);
        }
        m_position += 4;
        return value;
    }
    // A string (or object path) of `length` bytes after its length; points into the message.
    const char *text(uint32_t length)
    {
        // Widened before adding 1, so a length of 0xffffffff does not wrap to 0 and pass. Failure
        // gives an empty string rather than null, which callers can still copy from.
        if (static_cast<size_t>(length) + 1 > m_size - m_position) {
            m_ok = false;
            return "";
        }
        const char *start = reinterpret_cast<const char *>(m_data + m_position);
        m_position += length + 1;
        return start;
    }

private:
    const unsigned char *m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_bigEndian;
    bool m_ok = true;
};

// The parts of a received header that decide the answer. errorName points into the message and
// must be copied before the buffer is shifted; the signature is a copy of its own.
struct Header
{
    unsigned char type = 0;
    uint32_t replySerial = 0;
    const char *errorName = "";
    uint32_t errorNameLength = 0;
    char signature[256] = {};
    uint32_t bodyLength = 0;
    size_t bodyStart = 0;
};

// The header of the complete message at the start of `data`; false when it cannot be read.
bool readHeader(const unsigned char *data, size_t size, Header &header)
{
    // The first byte tells the byte order, 'B' for big-endian. The caller passes only complete
    // messages as measured by messageLength, so there are at least 16 bytes.
    Reader reader(data, size, data[0] == 'B');
    reader.byte();
    header.type = reader.byte();
    reader.byte();
    reader.byte();
    header.bodyLength = reader.u32();
    reader.u32(); // serial
    const uint32_t fieldsLength = reader.u32();
    // The fixed part ends at byte 16, so 109 bytes of fields end at 125.
    const size_t fieldsEnd = reader.position() + fieldsLength;
    while (reader.ok() && reader.position() < fieldsEnd) {
        reader.align(8);
        const unsigned char code = reader.byte();
        const unsigned char signatureLength = reader.byte();
        // Each value is a variant, and the branches below read only types of one letter. Anything
        // else has an unknown size, so the fields after it could not be found either.
        if (signatureLength != 1)
            return false;
        const char type = static_cast<char>(reader.byte());
        reader.byte();
        if (type == 'u') {
            const uint32_t value = reader.u32();
            if (code == replySerialField)
                header.replySerial = value;
        } else if (type == 's' || type == 'o') {
            const uint32_t length = reader.u32();
            const char *value = reader.text(length);
            if (code == errorNameField) {
                header.errorName = value;
                header.errorNameLength = length;
            }
        } else if (type == 'g') {
            // A signature has a one-byte length, unlike the four bytes of strings, so it is at
            // most 255 and fits the 256-byte copy with its NUL.
            const uint32_t length = reader.byte();
            const char *value = reader.text(length);
            if (code == signatureField)
                copy(header.signature, sizeof header.signature, value, length);
        } else {
            return false;
        }
    }
    // The body starts at the next multiple of 8 after the fields, padding included: fields that
    // end at 125 put it at 128.
    reader.seek(fieldsEnd);
    reader.align(8);
    header.bodyStart = reader.position();
    return reader.ok();
}

// The length of the complete message at the start of `data`, 0 while more must come first.
size_t messageLength(const unsigned char *data, size_t size, bool &invalid)
{
    // The fixed part is 16 bytes: four single bytes, then body length, serial and fields length.
    // Without all of them the total cannot be worked out.
    if (size < 16)
        return 0;
    if (data[0] != 'l' && data[0] != 'B') {
        invalid = true;
        return 0;
    }
    Reader reader(data, size, data[0] == 'B');
    reader.seek(4);
    // Held in 64 bits so that two large 32-bit lengths cannot wrap in the sum below.
    const uint64_t body = reader.u32();
    reader.u32();
    const uint64_t fields = reader.u32();
    // Header rounded up to 8, then the body: 109 bytes of fields and no body give (16 + 109 + 7) /
    // 8 * 8 = 128.
    const uint64_t total = (16 + fields + 7) / 8 * 8 + body;
    if (total > (uint64_t(1) << 27)) {
        invalid = true;
        return 0;
    }
    return total <= size ? static_cast<size_t>(total) : 0;
}

// Monotonic, so setting the system clock does not stretch or cut a timeout. 2 s and 345678901 ns
// give 2345.
long long millisecondsNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Undoes the %XX escapes of an address value.
bool unescape(const char *from, size_t length, char *to, size_t size)
{
    // Writes at most size - 1 characters and a NUL; a value that is too long fails instead of
    // being cut, since a cut path would name another socket.
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = from[i];
        if (c == '%') {
            // Both hex digits must lie within the value; "%2" at its end is refused.
            if (i + 2 >= length)
                return false;
            char hex[3] = {from[i + 1], from[i + 2], '\0'};
            char *end = nullptr;
            const long value = std::strtol(hex, &end, 16);
            if (end != hex + 2)
                return false;
            c = static_cast<char>(value);
            i += 2;
        }
        if (n + 1 >= size)
            return false;
        to[n++] = c;
    }
    to[n] = '\0';
    return true;
}

// Keeps apart a failure that moves connectToBus on to the next address and one that ends the
// search.
enum class Connect
{
    Connected,
    Failed,      // this address did not connect; the next may
    Unsupported, // an address only libdbus can use: leave all of it to libdbus
};

// Handles one address of the list, which is not NUL-terminated, hence the length. It reads all the
// pairs before opening a socket, and `fd` is set only when Connected is returned.
Connect connectTo(const char *entry, size_t length, int &fd)
{
    if (length < 5 || std::strncmp(entry, "unix:", 5) != 0)
        return Connect::Unsupported;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socklen_t addressLength = 0;
    bool found = false;
    size_t start = 5;
    while (start < length) {
        size_t end = start;
        while (end < length && entry[end] != ',')
            ++end;
        const char *pair = entry + start;
        const size_t pairLength = end - start;
        // Matches a whole key, with the '=' right after it, so "pathx=" is not taken for "path=".
        // The result runs on to the comma, so users take its length from pairLength, less 5 for
        // "path=" and 9 for "abstract=".
        const auto value = [&](const char *key) -> const char * {
            const size_t keyLength = std::strlen(key);
            return pairLength > keyLength && std::strncmp(pair, key, keyLength) == 0 && pair[keyLength] == '='
                       ? pair + keyLength + 1
                       : nullptr;
        };
        char path[sizeof address.sun_path] = {};
        if (const char *p = value("path")) {
            if (!unescape(p, pairLength - 5, path, sizeof path))
                return Connect::Unsupported;
            std::memcpy(address.sun_path, path, std::strlen(path));
            addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(path));
            found = true;
        } else if (const char *a = value("abstract")) {
            // One byte less than for a path, because an abstract name starts at sun_path[1]; the 0
            // before it, left from zeroing the address, marks it as abstract.
            if (!unescape(a, pairLength - 9, path, sizeof path - 1))
                return Connect::Unsupported;
            std::memcpy(address.sun_path + 1, path, std::strlen(path));
            // The length must be exact: every byte counted belongs to an abstract name, so
            // trailing zeros would name a different socket.
            addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(path));
            // A guid alone says nowhere to connect, so only a path or an abstract name sets this.
            found = true;
        } else if (!value("guid")) {
            return Connect::Unsupported;
        }
        start = end + 1;
    }
    if (!found)
        return Connect::Unsupported;
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Connect::Failed;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), addressLength) != 0) {
        ::close(fd);
        fd = -1;
        return Connect::Failed;
    }
    return Connect::Connected;
}

// Connects to the first address that takes us, in libdbus's order; -1 for none.
int connectToBus(const char *addresses, bool &unsupported)
{
    // Entries are tried from left to right, and empty ones, as between two semicolons, are
    // skipped. An unsupported entry ends the search even if a later one could work, so that this
    // code does not pick another bus than libdbus would.
    const char *entry = addresses;
    while (*entry) {
        const char *end = std::strchr(entry, ';');
        const size_t length = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
        if (length > 0) {
            int fd = -1;
            switch (connectTo(entry, length, fd)) {
            case Connect::Connected:
                return fd;
            case Connect::Unsupported:
                unsupported = true;
                return -1;
            case Connect::Failed:
                break;
            }
        }
        if (!end)
            break;
        entry = end + 1;
    }
    return -1;
}

// Closes the connection on every way out of callSessionApiAt. It may hold -1 for no connection,
// and is not copyable because two owners would close the same descriptor twice.
class Socket
{
public:
    explicit Socket(int fd) : m_fd(fd) {}
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// Finds the bus's address and leaves the conversation to callSessionApiAt. A set
// DBUS_SESSION_BUS_ADDRESS decides alone: if it leads nowhere, the runtime directory is not tried.
// Each early return is NotSent, the default state of Answer.
Answer callSessionApi(const char *member, int timeoutMs)
{
    if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return callSessionApiAt(address, member, timeoutMs);
    // Where libdbus looks when the variable is not set: the user's bus of systemd.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    char path[sizeof(sockaddr_un::sun_path)];
    // snprintf returns the length it needed, so a result equal to the size already means a cut
    // path.
    if (std::snprintf(path, sizeof path, "%s/bus", runtime) >= static_cast<int>(sizeof path))
        return {};
    struct stat info
    {
    };
    // Only an existing socket that belongs to this user counts as the user's bus.
    if (::stat(path, &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
        return {};
    // The path as an address value: everything but the few characters addresses leave bare, escaped.
    char address[3 * sizeof path + 16] = "unix:path=";
    size_t n = std::strlen(address);
    // An unescaped comma or semicolon in the path would split the address and a percent sign would
    // be decoded by unescape. "/run/user/1000/bus" passes unchanged, while a space becomes %20.
    for (const char *c = path; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        const bool bare = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          std::strchr("-_/.\\*", u) != nullptr;
        n += static_cast<size_t>(std::snprintf(address + n, sizeof address - n, bare ? "%c" : "%%%02x", u));
    }
    return callSessionApiAt(address, member, timeoutMs);
}

// Sends everything at once, then reads until the call's own reply, an error or the deadline. The
// split between results matters: NotSent makes the command line carry the command out itself, so
// it is returned only when the call cannot have been delivered; once it may have been, the result
// is Failed.
Answer callSessionApiAt(const char *addresses, const char *member, int timeoutMs)
{
    // One fixed end for all the waiting below, so interrupted waits and unrelated messages do not
    // start the timeout again.
    const long long deadline = millisecondsNow() + timeoutMs;
    bool unsupported = false;
    const Socket socket(connectToBus(addresses, unsupported));
    if (socket.fd() < 0)
        return {};

    // The whole conversation in one write: authentication, BEGIN, Hello and the call. The bus
    // reads on after BEGIN from where authentication ended, and takes messages in order.
    char auth[64];
    // The protocol wants a zero byte before the first command. It goes in through %c, since a NUL
    // in the format would end it, and is counted in authLength.
    int authLength = std::snprintf(auth, sizeof auth, "%cAUTH EXTERNAL ", '\0');
    char uid[24];
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(::geteuid()));
    // EXTERNAL takes the user id as hex of its decimal digits: 1000 becomes 31303030. Ten digits
    // at most make 20 characters, which with the 15 before and the 9 after fit the 64 bytes.
    for (const char *c = uid; *c; ++c)
        authLength += std::snprintf(auth + authLength, sizeof auth - static_cast<size_t>(authLength), "%02x",
                                    static_cast<unsigned char>(*c));
    authLength +=
        std::snprintf(auth + authLength, sizeof auth - static_cast<size_t>(authLength), "\r\nBEGIN\r\n");
    Writer hello;
    writeCall(hello, helloSerial, 0, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "Hello");
    Writer call;
    writeCall(call, callSerial, noAutoStart, serviceName, objectPath, interfaceName, member);
    // `member` comes from the caller and may be too long for the Writer. Checked before anything
    // is sent, so NotSent holds.
    if (hello.overflowed() || call.overflowed())
        return {};
    iovec parts[3] = {{auth, static_cast<size_t>(authLength)},
                      {const_cast<unsigned char *>(hello.data()), hello.size()},
                      {const_cast<unsigned char *>(call.data()), call.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 3;
    const size_t total = static_cast<size_t>(authLength) + hello.size() + call.size();
    ssize_t sent;
    do {
        // With MSG_NOSIGNAL a bus that has hung up gives an error here instead of a SIGPIPE, which
        // would end the process by default.
        sent = ::sendmsg(socket.fd(), &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A local socket takes so little at once; a part of it would leave the bus with a broken
    // message, and nothing handled.
    if (sent != static_cast<ssize_t>(total))
        return {};

    // Static to keep 64 KiB off the stack, and therefore shared: two calls must not run at the
    // same time. Answers copy their text out of it.
    static unsigned char buffer[64 * 1024];
    size_t have = 0;
    bool authenticated = false;
    for (;;) {
        // What has come so far: the answer to the authentication, then messages.
        if (!authenticated) {
            const void *lineEnd = have >= 2 ? ::memmem(buffer, have, "\r\n", 2) : nullptr;
            if (lineEnd) {
                const size_t lineLength =
                    static_cast<size_t>(static_cast<const unsigned char *>(lineEnd) - buffer);
                if (lineLength < 3 || std::strncmp(reinterpret_cast<const char *>(buffer), "OK ", 3) != 0)
                    return {}; // refused: the bus drops what followed
                authenticated = true;
                // Takes off the line and its CR LF and keeps the rest, as the first messages may
                // have come in the same read: a line of 35 bytes removes 37.
                have -= lineLength + 2;
                std::memmove(buffer, buffer + lineLength + 2, have);
            }
        }
        while (authenticated) {
            bool invalid = false;
            const size_t length = messageLength(buffer, have, invalid);
            if (invalid)
                return failed(disconnectedName, disconnectedText);
            // The next message is not complete yet; go on to read more.
            if (length == 0)
                break;
            Header header;
            if (!readHeader(buffer, length, header))
                return failed(disconnectedName, disconnectedText);
            if (header.type == errorReply && header.replySerial == helloSerial)
                return {}; // the bus did not take us in; the call was not delivered
            // Matched by serial, so the successful reply to Hello and any signals from the bus
            // fall through and are dropped below.
            if ((header.type == methodReturn || header.type == errorReply) &&
                header.replySerial == callSerial) {
                if (header.type == methodReturn) {
                    Answer answer;
                    answer.state = Answer::State::Replied;
                    return answer;
                }
                Answer answer;
                answer.state = Answer::State::Failed;
                copy(answer.errorName, sizeof answer.errorName, header.errorName, header.errorNameLength);
                // By D-Bus convention the first string argument of an error is its message.
                // Without one the message stays empty and the name alone is reported.
                if (header.signature[0] == 's') {
                    // Reads from the start of the message, not of the body, because alignment
                    // counts from there.
                    Reader body(buffer, length, buffer[0] == 'B');
                    body.seek(header.bodyStart);
                    const uint32_t textLength = body.u32();
                    const char *text = body.text(textLength);
                    if (body.ok())
                        copy(answer.errorMessage, sizeof answer.errorMessage, text, textLength);
                }
                return answer;
            }
            // Shifts the next message to the front of the buffer, where messageLength and
            // readHeader expect it. This ends the life of pointers in `header`.
            have -= length;
            std::memmove(buffer, buffer + length, have);
        }
        // Still no complete message in a full buffer, so the message is larger than 64 KiB.
        // Reading on would ask recv for 0 bytes, and its 0 would look like a closed connection.
        if (have == sizeof buffer)
            return failed(disconnectedName, disconnectedText);

        const long long left = deadline - millisecondsNow();
        // Even a bus that has not let us in yet may deliver the call later: no answer, not "not sent".
        if (left <= 0)
            return failed(noReplyName, noReplyText);
        pollfd readable{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A wait that ran out is not answered here: the next pass finds no time left and returns
        // the no-reply error.
        if (ready <= 0)
            continue;
        const ssize_t got = ::recv(socket.fd(), buffer + have, sizeof buffer - have, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Closed before the OK line means the bus refused us and delivered nothing, so NotSent;
        // after it the call may have been carried out, so Failed.
        if (got <= 0)
            return authenticated ? failed(disconnectedName, disconnectedText) : Answer{};
        have += static_cast<size_t>(got);
    }
}

} // namespace orvane::early
