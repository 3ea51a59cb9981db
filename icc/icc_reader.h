// The ICC reader: the header through a layout record, the tag table, the
// description and a device link's lut16 table, read from a bounded source.
// It makes no platform call and traces nothing: what fails is reported to
// the caller, who decides what to say.
#pragma once

#include <cstddef>
#include <cstdint>

namespace icc {

// Files are read below 2^31 bytes only: a move to 2^31 or more fails.
constexpr uint64_t kLargestPosition = 0x7FFFFFFFu;

enum class ReadResult { kOk, kSeekFailed, kReadFailed };

// Where the reader's bytes come from. ReadAt reads up to count bytes at
// position; a read that stops at the end of the source succeeds with fewer
// (none past it). *got is always set.
class Source {
public:
    virtual ReadResult ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) = 0;

protected:
    ~Source() = default;
};

// Bytes in memory, read as a file of that length.
class MemorySource final : public Source {
public:
    MemorySource(const void* bytes, std::size_t size) : bytes_(static_cast<const unsigned char*>(bytes)), size_(size) {}
    ReadResult ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) override;

private:
    const unsigned char* bytes_;
    std::size_t size_;
};

// The 128-byte ICC header. Fields are big-endian byte arrays, read through
// the loaders of common/byte_order.h.
struct HeaderLayout {
    unsigned char size[4];
    unsigned char cmm[4];
    unsigned char version[4];
    unsigned char deviceClass[4];
    unsigned char colorSpace[4];
    unsigned char connectionSpace[4];  // in a device link: the output colour space
    unsigned char created[12];
    unsigned char signature[4];  // 'acsp'
    unsigned char platform[4];
    unsigned char flags[4];
    unsigned char manufacturer[4];
    unsigned char model[4];
    unsigned char attributes[8];
    unsigned char intent[4];
    unsigned char illuminant[12];
    unsigned char creator[4];
    unsigned char id[16];
    unsigned char reserved[28];
};
static_assert(sizeof(HeaderLayout) == 128);
static_assert(offsetof(HeaderLayout, version) == 8);
static_assert(offsetof(HeaderLayout, deviceClass) == 12);
static_assert(offsetof(HeaderLayout, colorSpace) == 16);
static_assert(offsetof(HeaderLayout, connectionSpace) == 20);
static_assert(offsetof(HeaderLayout, signature) == 36);
static_assert(offsetof(HeaderLayout, model) == 52);
static_assert(offsetof(HeaderLayout, attributes) == 56);
static_assert(offsetof(HeaderLayout, reserved) == 100);

constexpr uint32_t kHeaderSize = sizeof(HeaderLayout);
constexpr uint32_t kPrefixSize = 128;  // a block that may stand before the header
constexpr uint32_t kTagEntrySize = 12;

// The header's fields that the libraries read.
struct Header {
    uint32_t version;  // four bytes, little-endian: any non-zero byte 9 to 11 makes it 2 or more
    uint32_t deviceClass;
    uint32_t colorSpace;
    uint32_t connectionSpace;
    uint32_t signature;
    uint32_t model;
    uint64_t attributes;
};
Header ReadHeader(const unsigned char (&bytes)[kHeaderSize]);

// How a header position fared: read, then judged as the catalogue judges it.
enum class HeaderCheck {
    kAccepted,      // a printer profile or device link
    kUnread,        // the move or the read failed (see read)
    kTooShort,      // fewer than 128 bytes there
    kOldVersion,    // version below 2
    kNoSignature,   // no 'acsp'
    kClassLeftOut,  // a class the catalogue leaves out at once (abst, mntr, nmcl, scnr, spac)
    kOtherClass,    // another class
};

struct HeaderTry {
    uint32_t position = 0;
    ReadResult read = ReadResult::kOk;
    HeaderCheck check = HeaderCheck::kUnread;
    Header header{};
};

// The header is sought at 0 and, when what stands there is not a header of
// a version, signature and class that settles it, behind a 128-byte prefix.
// The last try decides.
struct HeaderSearch {
    HeaderTry tries[2];
    int count = 0;
    const HeaderTry& last() const { return tries[count - 1]; }
    bool accepted() const { return last().check == HeaderCheck::kAccepted; }
};
HeaderSearch FindHeader(Source& source);

// A tag table entry: where the tag's data starts, relative to the header,
// and its size.
struct TagEntry {
    uint32_t offset = 0;
    uint32_t size = 0;
};

enum class TagPick { kFirst, kLast };

// Looks signature up in a tag table read into table (the count first, then
// the entries): only entries wholly inside its length bytes are examined.
// With kLast a later entry of the signature replaces an earlier one.
bool FindTag(const unsigned char* table, uint32_t length, uint32_t signature, TagPick pick, TagEntry* entry);

// The text of a 'desc' tag read into data (got bytes): it starts 12 bytes
// in and is cut to the bytes read and to room - 1 characters, always
// terminated. False when the data is not of type 'desc' (an 'mluc' text is
// not read).
bool DescriptionText(const unsigned char* data, uint32_t got, char* text, std::size_t room);

// The catalogue's reading of the 'desc' tag of the profile whose header is
// at headerAt: the tag table is read in one 1024-byte block, the last 'desc'
// entry counts, and at most 4096 bytes of its data are read. False when
// there is none to read (the caller falls back to another name).
bool ReadDescription(Source& source, uint32_t headerAt, char* text, std::size_t room);

// The counts of a lut16 table and where its parts start, relative to the tag.
struct Lut16Info {
    char colorModel[5];  // header bytes 20 to 23 (the output colour space), terminated
    int inputChannels;   // i
    int outputChannels;  // o
    int gridPoints;      // g
    int inputEntries;    // n
    int outputEntries;   // m
    int clutEntries;     // g^i * o
    int inputTablesAt;
    int clutAt;
    int outputTablesAt;
};

// What a device-link reader reports on its way, for its caller to trace.
class LinkEvents {
public:
    virtual void SeekFailed(uint32_t position) = 0;
    virtual void ReadFailed(uint32_t position, uint32_t count) = 0;
    virtual void Lut16NotFound() = 0;
    virtual void BadColorModel() = 0;
    virtual void BadLut16() = 0;
    // A table read after the checks found fewer bytes than the checks had
    // seen: the file was cut short while it was read. Ignored unless a
    // reader's owner cares.
    virtual void CutShort(uint32_t /*position*/, uint32_t /*count*/, uint32_t /*got*/) {}

protected:
    ~LinkEvents() = default;
};

constexpr uint32_t kHeaderBlockSize = 1024;
constexpr uint32_t kTableBufferSize = 8192;  // 4096 entries: the largest lut16 curve table
constexpr uint32_t kLut16HeaderSize = 52;

// A device link's lut16 ('mft2') table of its 'A2B0' tag, read piece by
// piece: the file is never read whole. The reader keeps the header block and
// one table buffer of its own.
class LinkReader {
public:
    LinkReader(Source& source, LinkEvents& events) : source_(source), events_(events) {}
    LinkReader(const LinkReader&) = delete;
    LinkReader& operator=(const LinkReader&) = delete;

    // Reads the header block at headerOffset (0, or 128 behind a prefix block)
    // and finds the lut16 data of the 'A2B0' tag; tag offsets count from the
    // header. Reports and fails when the tag is not found.
    bool Locate(uint32_t headerOffset);

    // Reads the 52-byte lut16 header and checks its counts: 1 to 15 channels
    // each way, at least 2 grid points, 2 to 4096 entries per curve table,
    // and every table inside the file. False, reported, when the table cannot
    // be used; the colour model must be letters, digits and blanks.
    bool ReadInfo(Lut16Info* info);

    // Reads count bytes (at most the table buffer) at tag offset into the
    // table buffer; a failure is reported and leaves zeros, so that a text
    // written from it can be completed. Fewer bytes than asked (the file cut
    // short since the checks) are reported too, the rest left zero, and
    // remembered: cutShort() is then true.
    const unsigned char* ReadTable(uint32_t offset, uint32_t count);
    bool cutShort() const { return cutShort_; }

private:
    bool ReadAt(void* buffer, uint32_t offset, uint32_t count, uint32_t* got);
    uint32_t BytesAt(uint64_t pos, unsigned char (&bytes)[8]);

    Source& source_;
    LinkEvents& events_;
    uint32_t tagBase_ = 0;       // file position of the tag data; reads count from it
    uint32_t headerOffset_ = 0;  // file position of the ICC header
    uint32_t headerBytes_ = 0;   // how much of the header block the file filled
    bool cutShort_ = false;      // a table read found the file shorter than the checks had
    unsigned char header_[kHeaderBlockSize] = {};
    unsigned char table_[kTableBufferSize] = {};
};

// Sample i of samples evenly spaced samples of a curve of entries big-endian
// 16-bit values, interpolated linearly; between 0 and 65535.
double SampleCurve(const unsigned char* table, int entries, int i, int samples);

}  // namespace icc
