#pragma once

// The pieces that the simulated terminal's replies are built from, shared by
// the files of TerminalModel: reply frames, numbers in wire order, JSON text,
// the access-record layout and the names that users are given.

#include "wire/Wire.h"

#include <QByteArray>

#include <json/value.h>

namespace sim {

inline constexpr const char* const kNames[]
    = { "Ann Lee", "Ben Okafor", "陈伟", "Dora Silva", "Emil Novak", "李娜", "Farah Haddad",
          "Goran Petrov", "王芳", "Hana Sato", "Ivan Horvat", "Julia Costa" };
constexpr int kNameCount = int(sizeof(kNames) / sizeof(kNames[0]));

// A reply frame around `payload`; one with status 0 before `data`; the
// wrong-parameter reply.
QByteArray frameOf(const QByteArray& payload);
QByteArray dataFrame(const QByteArray& data);
QByteArray bad();
QByteArray u16(quint16 v);
QByteArray u32(quint32 v);
QByteArray compact(const Json::Value& root);
Json::Value jsonText(const QByteArray& bytes);

// What an access record tells: who passed, when (within its month's file),
// and how.
struct AccessRecord
{
    quint32 id = 0;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    const char* name = "";
    bool card = false; // by card, else by palm vein and palmprint
    quint32 cardNumber = 0;
};

// One access record of wire::kRecordSize bytes into `out`.
void writeAccessRecord(quint8* out, const AccessRecord& r);

} // namespace sim
