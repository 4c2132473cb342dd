/*
 * Reads and writes a port's phone file, which holds a record followed by its CRC-32 stored low
 * byte first, and sorts what it finds into a SimPhoneState. LoadPhone produces a SeenPhone.
 * ChangePhone and MovePhoneFile act only while the file read now still matches that SeenPhone,
 * comparing the state and, for a present phone, the file id and the record. A folder that is not
 * usable is refused before any file is touched. After a successful write or removal, ChangePhone
 * updates the caller's `seen`, so the next change is compared against what was just written.
 */
#include "phone_file.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace desk {
namespace {

constexpr std::size_t kCrcSize = 4;
// A phone file is exactly the record plus four check bytes, and a file of any other length is
// treated as damaged.
constexpr std::size_t kFileSize = format::kRecordSize + kCrcSize;

std::uint32_t Crc32(const unsigned char* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        // This handles one bit per pass. The mask 0u - (crc & 1u) is all ones when the low bit is
        // set and zero otherwise, so the polynomial is XORed in only in that case, without a
        // branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string PhoneName(int port) { return PortFile(port, ".phone"); }

// A phone is changed only on a desk that can be used.
format::Failure Refused(const Folder& folder, int port) {
    return {"changing the phone on COM" + std::to_string(port), folder.Problem(), ""};
}

bool SameAsSeen(const SeenPhone& now, const SeenPhone& seen) {
    if (now.state != seen.state) return false;
    // A damaged or unreadable file has no record to go by: the one seen is still there.
    if (now.state != SIM_PHONE_PRESENT) return true;
    // Both must match: the same record in another file, or a different record in the same file,
    // counts as a change.
    return now.id == seen.id && now.record == seen.record;
}

}  // namespace

SeenPhone LoadPhone(const Folder& folder, int port) {
    // A refused desk is reported before any read, so no file is opened.
    if (!folder.Usable()) return {SIM_PHONE_DESK_REFUSED, {}, {}};
    FileId id;
    const TextRead read = folder.Read(PhoneName(port), kFileSize, &id);
    switch (read.status) {
        case FileRead::Ok: break;
        case FileRead::Missing: return {SIM_PHONE_NONE, {}, {}};
        case FileRead::WrongSize: return {SIM_PHONE_DAMAGED, {}, {}};
        case FileRead::NotRegular:
        case FileRead::Unreadable: return {SIM_PHONE_UNREADABLE, {}, {}};
    }
    // An Ok read whose length is not kFileSize is still counted as damaged, the same as WrongSize.
    if (read.text.size() != kFileSize) return {SIM_PHONE_DAMAGED, {}, {}};
    const auto* bytes = reinterpret_cast<const unsigned char*>(read.text.data());
    std::uint32_t stored = 0;
    // The stored check is little-endian, so trailer byte i holds bits 8*i to 8*i+7. This matches
    // how ChangePhone writes it.
    for (std::size_t i = 0; i < kCrcSize; ++i) stored |= std::uint32_t{bytes[format::kRecordSize + i]} << (8 * i);
    if (stored != Crc32(bytes, format::kRecordSize)) return {SIM_PHONE_DAMAGED, {}, {}};
    // The file id is kept so that a later ChangePhone can tell this file apart from one written in
    // its place.
    SeenPhone phone{SIM_PHONE_PRESENT, {}, id};
    std::copy_n(bytes, format::kRecordSize, phone.record.begin());
    return phone;
}

format::Result<PhoneChange> ChangePhone(const Folder& folder, int port, const SeenPhone& now, SeenPhone& seen,
                                        const format::Record* record) {
    if (!folder.Usable()) return Refused(folder, port);
    // The file no longer matches. A caller that expected no file now finds one (PhoneThere). A
    // caller that expected a phone finds none (NoPhone) or a different one (ChangedSinceSeen); for
    // example, seen PRESENT and now NONE gives NoPhone.
    if (!SameAsSeen(now, seen)) {
        if (seen.state == SIM_PHONE_NONE) return PhoneChange::PhoneThere;
        return now.state == SIM_PHONE_NONE ? PhoneChange::NoPhone : PhoneChange::ChangedSinceSeen;
    }
    if (record == nullptr) {
        // Removing where no file exists gives NoPhone and touches nothing.
        if (now.state == SIM_PHONE_NONE) return PhoneChange::NoPhone;
        const format::Result<FileRemove> removed = folder.Remove(PhoneName(port));
        if (!removed.Done()) return removed.Why();
        // The file went away between the read and the remove, so the caller's view was stale.
        if (removed.Value() == FileRemove::Missing) return PhoneChange::ChangedSinceSeen;
        seen = {SIM_PHONE_NONE, {}, {}};
        return PhoneChange::Done;
    }
    // Replacing is asked for only when a file was seen. For a new phone, a file that appeared in
    // the meantime comes back as Exists and is reported as PhoneThere.
    const bool replace = now.state != SIM_PHONE_NONE;
    unsigned char bytes[kFileSize];
    std::copy(record->begin(), record->end(), bytes);
    const std::uint32_t crc = Crc32(record->data(), record->size());
    // The trailer is written low byte first, which is the order LoadPhone reads.
    for (std::size_t i = 0; i < kCrcSize; ++i) bytes[format::kRecordSize + i] = static_cast<unsigned char>(crc >> (8 * i));
    FileId written;
    const format::Result<FileWrite> wrote = folder.Write(PhoneName(port), bytes, sizeof bytes, replace, &written);
    if (!wrote.Done()) return wrote.Why();
    if (wrote.Value() == FileWrite::Exists) return PhoneChange::PhoneThere;
    // `seen` takes the written file's id, so the next change must find this very file.
    seen = {SIM_PHONE_PRESENT, *record, written};
    return PhoneChange::Done;
}

format::Result<PhoneChange> MovePhoneFile(const Folder& folder, int from, const SeenPhone& seen, int to) {
    if (!folder.Usable()) return Refused(folder, from);
    const SeenPhone now = LoadPhone(folder, from);
    // This is checked before SameAsSeen, so a missing source gives NoPhone whatever the caller
    // saw.
    if (now.state == SIM_PHONE_NONE) return PhoneChange::NoPhone;
    if (!SameAsSeen(now, seen)) return PhoneChange::ChangedSinceSeen;
    const format::Result<FileWrite> moved = folder.MoveToFree(PhoneName(from), PhoneName(to));
    if (!moved.Done()) return moved.Why();
    // Exists from the move means `to` already had a file, which is reported as PhoneThere.
    return moved.Value() == FileWrite::Exists ? PhoneChange::PhoneThere : PhoneChange::Done;
}

}  // namespace desk
