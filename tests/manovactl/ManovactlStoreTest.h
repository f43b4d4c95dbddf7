#pragma once

// tst_ManovactlStore: manovactl's records query and delete --if-synced, and
// what every store command does with stores it cannot use
// (tools/manovactl/StoreCommands), as processes against the simulator
// process (or a terminal in this process), on both kinds of store, with the
// store tests' fixture (tests/store/StoreTest). One program in several files
// by theme (tst_ManovactlStore.cpp: records delete --if-synced;
// ManovactlStoreQueryCases, ManovactlStoreUnusableCases): the fixture's
// stores, a PostgreSQL server among them, start once.

#include "FakeTerminal.h"
#include "RecordPages.h"
#include "SimProcess.h"
#include "store/Location.h"
#include "store/RecordStore.h"
#include "store/Schema.h"
#include "tests/store/StoreTest.h"
#include "wire/Wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace storetest;

class tst_ManovactlStore : public StoreTest
{
    Q_OBJECT

private slots:
    void initTestCase() { startStores(); }
    void cleanupTestCase() { stopStores(); }

    void deleteOnlyWhatIsStored_data() { StoreFixture::addKinds(); }
    void deleteOnlyWhatIsStored();
    void deleteNeedsEveryRecordBack_data();
    void deleteNeedsEveryRecordBack();
    void deleteWhenTheTerminalHasFewer_data();
    void deleteWhenTheTerminalHasFewer();
    void queryFiltersAndForms_data() { StoreFixture::addKinds(); }
    void queryFiltersAndForms();
    void queryWritesDevicesInPlace_data();
    void queryWritesDevicesInPlace();
    void newerStoreIsRefused_data() { StoreFixture::addKinds(); }
    void newerStoreIsRefused();
    void unusableStoresLoseNothing_data();
    void unusableStoresLoseNothing();
    void readOnlyStoreLosesNothing_data();
    void readOnlyStoreLosesNothing();
    void postgresWithoutAccess_data();
    void postgresWithoutAccess();
    void badDbIsAUsageError_data();
    void badDbIsAUsageError();
    void mistypedDbMakesNoFolder_data();
    void mistypedDbMakesNoFolder();
    void defaultStoreIsInTheDataFolder();
    void unusableSerialIsRefused_data();
    void unusableSerialIsRefused();
    void syncLinesForPeopleAndCron_data();
    void syncLinesForPeopleAndCron();

private:
    // A new store of `kind` into which `terminal` was synced, serving `records` as 2026-11.
    QString syncedStore(const QString& kind, FakeTerminal& terminal, const QByteArray& records);
};
