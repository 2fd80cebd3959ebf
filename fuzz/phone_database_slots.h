#pragma once

#include <QString>

namespace lumaret::fuzz {

// Where the phone's databases lie in a backup, in the order the first byte of an input of the
// phone-database target chooses them. Shared with the seed maker.
struct PhoneDatabaseSlot {
    const char *domain;
    const char *relativePath;
};

inline constexpr PhoneDatabaseSlot kPhoneDatabaseSlots[] = {
    {"HomeDomain", "Library/SMS/sms.db"},
    {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite"},
    {"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"},
    {"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"},
    {"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"},
    {"HomeDomain", "Library/Calendar/Calendar.sqlitedb"},
    {"AppDomainGroup-group.com.apple.safari", "Library/Safari/History.db"},
    {"CameraRollDomain", "Media/PhotoData/Photos.sqlite"},
};

}  // namespace lumaret::fuzz
