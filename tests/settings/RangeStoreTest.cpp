// Loading and saving the range list through the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/Files.h"
#include "ranges/AddressText.h"
#include "ranges/RangeEditing.h"
#include "settings/RangeStore.h"
#include "tests/ranges/RangeListItems.h"
#include "tests/support/Disks.h"
#include "tests/support/Files.h"

namespace vantrel::testing {
namespace {

// Runs LoadRangeList and SaveRangeList on a settings file in a temporary folder and compares the
// list, the selection and the exact bytes of the file. In the tests an item is its text, with a
// "*" at the end when it is checked; in the file it is "1 " or "0 " followed by the text. FillList
// sets the list up, ListItems reads it back, and the fixture supplies a fixed local address and
// counts how often a load asks for it. The later tests make saves fail and check that the old file
// survives.
const std::string kA = "10.0.0.1        - 10.0.0.5";
const std::string kB = "10.0.1.1        - 10.0.1.5";
const std::string kC = "192.168.100.100 - 192.168.100.200";
// The range a load offers when nothing is stored; the local address comes from the test.
const Ipv4Address kLocalAddress = Ipv4Address::FromOctets(192, 168, 3, 7);
// The text of kLocalAddress as a range of one address, the same at both ends.
const std::string kLocalRange = "192.168.3.7     - 192.168.3.7";

// Gives each test its own folder, list and call counter, so tests can run in any order.
class RangeStoreTest : public ::testing::Test {
 protected:
  // Starts with two items, one checked, and the second selected, so a load that failed to empty
  // the list first would show them in its result.
  RangeStoreTest() { FillList(list, {"left over*", "from before"}, 1); }

  void Load() { LoadFrom(file); }
  // Hands the load a function in place of the real host lookup, which makes the offered range the
  // same on every machine and lets localCalls show whether the load needed it.
  void LoadFrom(const std::filesystem::path& from) {
    LoadRangeList(list, from, [this] {
      ++localCalls;
      return kLocalAddress;
    });
  }

  TempFolder folder;
  // Built from folder, so it has to be declared after it. Nothing exists at this path until a test
  // writes or saves it.
  std::filesystem::path file = folder.Path() / "Kestrami.dat";
  RangeList list;
  // Adds up over all loads of a test and is not reset between them.
  int localCalls = 0;
};

struct LoadCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: no file at all
  std::vector<std::string> items;   // "*" marks a checked item
  // -1 means that no item is selected.
  int selected;
};

// Test listings show the case name rather than the bytes of the case.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

// RangeStoreTest is a plain fixture, so the parameter has to come in through WithParamInterface.
class LoadTest : public RangeStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, GivesTheStoredListOrTheLocalHostRange) {
  const LoadCase& c = GetParam();
  // Without a text the path stays empty, which is the missing-file case.
  if (c.file) WriteBytes(file, *c.file);
  Load();
  EXPECT_EQ(ListItems(list), c.items);
  EXPECT_EQ(list.SelectedIndex(), c.selected);
  // The fallback shows as exactly one checked item, the local range. The check works both ways:
  // the address must be asked for when that range is offered, and must not be when stored items
  // are loaded or the load gives anything else.
  const bool offersLocalHost = c.items == std::vector<std::string>{kLocalRange + "*"};
  EXPECT_EQ(localCalls > 0, offersLocalHost);
}

// IpAddCount alone decides how many items are made: a key missing below the count gives an
// unchecked item with empty text, and keys beyond it are ignored. Only a leading 1 checks an item,
// and the character after it is dropped, so "1x" is a checked item without text. A missing Index
// selects item 0, while one outside the list selects nothing: with two items, Index=2 gives -1.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    ::testing::Values(
        LoadCase{"MissingFile", std::nullopt, {kLocalRange + "*"}, 0},
        LoadCase{"CountZero", "[IpAdd]\r\nIpAddCount=0\r\nIpAdd0=1 " + kA + "\r\nIndex=0\r\n", {kLocalRange + "*"}, 0},
        LoadCase{"NegativeCountCountsAsZero", "[IpAdd]\r\nIpAddCount=-3\r\nIndex=-3\r\n", {kLocalRange + "*"}, 0},
        LoadCase{"ItemsOfAnotherSection", "[Other]\r\nIpAddCount=1\r\nIpAdd0=1 " + kA + "\r\n", {kLocalRange + "*"}, 0},
        LoadCase{"CheckedAndUnchecked",
                 "[IpAdd]\r\nIpAddCount=3\r\nIpAdd0=1 " + kA + "\r\nIpAdd1=0 " + kB + "\r\nIpAdd2=1 " + kC +
                     "\r\nIndex=1\r\n",
                 {kA + "*", kB, kC + "*"},
                 1},
        LoadCase{"CountTwoWithOneKeyPresent", "[IpAdd]\r\nIpAddCount=2\r\nIpAdd0=1 " + kA + "\r\n", {kA + "*", ""}, 0},
        LoadCase{"ShortValues",
                 "[IpAdd]\r\nIpAddCount=4\r\nIpAdd0=1\r\nIpAdd1=0\r\nIpAdd2=x\r\nIpAdd3=1x\r\nIndex=3\r\n",
                 {"*", "", "", "*"},
                 3},
        LoadCase{"ZeroPrefixGivesUncheckedEntry", "[IpAdd]\r\nIpAddCount=1\r\nIpAdd0=0 " + kC + "\r\n", {kC}, 0},
        LoadCase{"StaleKeysBeyondCountUnread",
                 "[IpAdd]\r\nIpAddCount=1\r\nIpAdd0=0 " + kA + "\r\nIpAdd1=1 " + kB + "\r\nIndex=0\r\n",
                 {kA},
                 0},
        LoadCase{"IndexMinusOneSelectsNothing",
                 "[IpAdd]\r\nIpAddCount=1\r\nIpAdd0=1 " + kA + "\r\nIndex=-1\r\n",
                 {kA + "*"},
                 -1},
        LoadCase{"IndexBeyondLastSelectsNothing",
                 "[IpAdd]\r\nIpAddCount=2\r\nIpAdd0=1 " + kA + "\r\nIpAdd1=1 " + kB + "\r\nIndex=2\r\n",
                 {kA + "*", kB + "*"},
                 -1},
        LoadCase{"IndexBelowMinusOneSelectsNothing",
                 "[IpAdd]\r\nIpAddCount=1\r\nIpAdd0=1 " + kA + "\r\nIndex=-7\r\n",
                 {kA + "*"},
                 -1},
        LoadCase{"CrLfWithUpperCaseNames",
                 "[INFO]\r\nTITLE=Vantrel\r\n[IPADD]\r\nIPADDCOUNT=2\r\nIPADD0=0 " + kA + "\r\nipadd1=1 " + kB +
                     "\r\nINDEX=1\r\n",
                 {kA, kB + "*"},
                 1},
        LoadCase{"LfWithBlanksAndQuotes",
                 "[IpAdd]\n IpAddCount = 2 \nIpAdd0 = \"1 " + kA + "\"\n\tIpAdd1=0 " + kB + "  \n",
                 {kA + "*", kB},
                 0},
        // Files from other editors: a UTF-8 byte-order mark, and lines that end in a CR alone.
        LoadCase{"ByteOrderMarkBeforeTheFirstSection",
                 "\xEF\xBB\xBF[IpAdd]\r\nIpAddCount=2\r\nIpAdd0=1 " + kA + "\r\nIpAdd1=0 " + kB + "\r\nIndex=1\r\n",
                 {kA + "*", kB},
                 1},
        LoadCase{"CrOnlyLineEnds",
                 "[IpAdd]\rIpAddCount=2\rIpAdd0=0 " + kA + "\rIpAdd1=1 " + kB + "\rIndex=0\r",
                 {kA, kB + "*"},
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The save after such a load changes the stored items in place: no second [IpAdd] section, the
// file's byte-order mark and line ends stay.
TEST_F(RangeStoreTest, SaveKeepsAByteOrderMarkAndCrOnlyLineEnds) {
  WriteBytes(file, "\xEF\xBB\xBF[IpAdd]\rIpAddCount=1\rIpAdd0=1 " + kA + "\rIndex=0\r");
  Load();
  // Only the flag of item 0 changes, so in the stored section just "1 " turns into "0 ". The
  // [Info] section the file lacked is added at the end, with CR line ends like the rest.
  list.SetChecked(0, false);
  SaveRangeList(list, file);
  EXPECT_EQ(ReadBytes(file), "\xEF\xBB\xBF[IpAdd]\rIpAddCount=1\rIpAdd0=0 " + kA +
                                 "\rIndex=0\r[Info]\rTitle=Vantrel\r"
                                 "Version=2.0.3\r");
}

// A count no list can hold is refused at once, before any item is made; a count that does not
// fit an int is no integer at all.
TEST_F(RangeStoreTest, CountBeyondWhatAListCanHoldIsRefusedAtOnce) {
  const struct {
    const char* name;
    std::string count;
  } cases[] = {
      {"largest int", "2147483647"},
      {"one above the bound", std::to_string(kMostStoredItems + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled again in each round, so the count of 0 checked after the catch shows that the old
    // item was removed although the load threw.
    FillList(list, {"left over*"}, 0);
    WriteBytes(file, "[IpAdd]\r\nIpAddCount=" + c.count + "\r\nIpAdd0=1 " + kA + "\r\n");
    try {
      Load();
      ADD_FAILURE() << "no StoredCountError";
    } catch (const StoredCountError& error) {
      // The error carries the refused count as a number, compared here as text with what the file
      // held.
      EXPECT_EQ(std::to_string(error.Count()), c.count);
      EXPECT_EQ(std::string(error.what()),
                "IpAddCount=" + c.count + " is more than the 1000000 ranges a list can hold");
    }
    EXPECT_EQ(list.Count(), 0);
  }
  // 99999999999 is above 2147483647, the largest 32-bit int, so it is reported as text that does
  // not convert and not as a count that is too large.
  WriteBytes(file, "[IpAdd]\r\nIpAddCount=99999999999\r\n");
  EXPECT_THROW(Load(), ConversionError);
}

// After a load that failed, the save first keeps what the file held.
TEST_F(RangeStoreTest, SaveAfterAFailedLoadKeepsTheOldFileAsBackup) {
  // The count cannot be read but a range is stored below it, which is what a save without a backup
  // would lose.
  const std::string unreadable = "[IpAdd]\r\nIpAddCount=abc\r\nIpAdd0=1 " + kA + "\r\n";
  WriteBytes(file, unreadable);
  EXPECT_THROW(Load(), ConversionError);
  FillList(list, {kB + "*"}, 0);
  // The third argument asks for the backup. It has to be taken before the new list is written, or
  // the .bak file would not hold the unreadable text.
  SaveRangeList(list, file, true);
  EXPECT_EQ(ReadBytes(BackupPath(file)), unreadable);
  // The suffix is added to the whole file name and does not replace the extension .dat.
  EXPECT_EQ(BackupPath(file), folder.Path() / "Kestrami.dat.bak");
  Load();
  EXPECT_EQ(ListItems(list), std::vector<std::string>{kB + "*"});

  // Without a file there is nothing to keep; a save without the flag keeps no backup.
  std::filesystem::remove(file);
  // The earlier backup has to go as well, or the final check would find it.
  std::filesystem::remove(BackupPath(file));
  // The order matters: the first save has the flag but no file to keep, and it creates the file
  // that the second save then overwrites without the flag. Neither may leave a backup.
  SaveRangeList(list, file, true);
  SaveRangeList(list, file);
  EXPECT_FALSE(std::filesystem::exists(BackupPath(file)));
}

// A settings file kept under a link (with the user's other configuration files) is written
// through it: the link stays and its target, with its mode, gets the list. A backup never follows
// a link: a new file takes the link's place, and the file the link named keeps its bytes and its mode.
TEST_F(RangeStoreTest, LinkedSettingsAreWrittenThroughAndABackupNeverFollowsALink) {
  namespace fs = std::filesystem;
  const std::string unreadable = "[IpAdd]\r\nIpAddCount=abc\r\n";
  fs::create_directory(folder.Path() / "dotfiles");
  const fs::path target = folder.Path() / "dotfiles" / "vantrel.dat";
  WriteBytes(target, unreadable);
  // A mode a newly created file would hardly get by chance, so finding it again after the save
  // shows it was kept.
  fs::permissions(target, fs::perms(0640));
  // The link's text is relative and is resolved from the folder the link is in, so a save has to
  // find the target from there and not from the working directory.
  fs::create_symlink("dotfiles/vantrel.dat", file);
  const fs::path other = folder.Path() / "other";
  WriteBytes(other, "not a backup");
  fs::permissions(other, fs::perms(04755));
  // Puts a link where the backup goes. A plain write to that path would follow it and overwrite
  // other.
  fs::create_symlink(other, BackupPath(file));

  EXPECT_THROW(Load(), ConversionError);
  FillList(list, {kB + "*"}, 0);
  SaveRangeList(list, file, true);

  // Fatal on failure, because the next line reads the link and makes no sense if a regular file
  // has replaced it.
  ASSERT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::read_symlink(file), "dotfiles/vantrel.dat");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  Load();
  EXPECT_EQ(ListItems(list), std::vector<std::string>{kB + "*"});
  EXPECT_FALSE(fs::is_symlink(BackupPath(file)));
  EXPECT_EQ(ReadBytes(BackupPath(file)), unreadable);
  // other has mode 04755, with both the set-user-ID bit and execute for others, and the settings
  // file's 0640 has neither. Either bit on the backup would mean it took its mode from the file
  // the link named.
  EXPECT_EQ(fs::status(BackupPath(file)).permissions() & (fs::perms::set_uid | fs::perms::others_exec),
            fs::perms::none);
  EXPECT_EQ(ReadBytes(other), "not a backup");
  EXPECT_EQ(fs::status(other).permissions(), fs::perms(04755));
}

TEST_F(RangeStoreTest, CountOrIndexThatIsNoIntegerThrowsAndKeepsTheItemsAppended) {
  const struct {
    const char* name;
    std::string file;
    // The text as it stands in the file, which the error has to report unchanged.
    const char* offending;
    // What the list holds after the throw. A bad count stops the load before any item, so nothing
    // is left. Index is read after the items, so with a bad index both stay: the stored one and an
    // empty one for the missing IpAdd1.
    std::vector<std::string> items;
  } cases[] = {
      {"count", "[IpAdd]\r\nIpAddCount=abc\r\nIpAdd0=1 " + kA + "\r\n", "abc", {}},
      {"count with a fraction", "[IpAdd]\r\nIpAddCount=2.5\r\n", "2.5", {}},
      {"index", "[IpAdd]\r\nIpAddCount=2\r\nIpAdd0=1 " + kA + "\r\nIndex=x\r\n", "x", {kA + "*", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillList(list, {"left over*"}, 0);
    WriteBytes(file, c.file);
    try {
      Load();
      ADD_FAILURE() << "no ConversionError";
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.Text(), c.offending);
    }
    EXPECT_EQ(ListItems(list), c.items);
    // A bad index is not replaced by a default, so nothing is selected even in the case that has
    // items.
    EXPECT_EQ(list.SelectedIndex(), -1);
    // A file that cannot be read is not treated like an empty one: the load throws and does not
    // offer the local host.
    EXPECT_EQ(localCalls, 0);
  }
}

// One save: the file before it, the list, and every byte expected afterwards.
struct SaveCase {
  const char* name;
  // With nullopt the save has to create the file.
  std::optional<std::string> before;
  std::vector<std::string> items;
  int selected;
  std::string after;
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class SaveTest : public RangeStoreTest, public ::testing::WithParamInterface<SaveCase> {};

// Compares whole files, so a line that is moved, dropped or ended differently fails the case just
// as a wrong value does.
TEST_P(SaveTest, WritesExactlyTheseBytes) {
  const SaveCase& c = GetParam();
  if (c.before) WriteBytes(file, *c.before);
  FillList(list, c.items, c.selected);
  SaveRangeList(list, file);
  EXPECT_EQ(ReadBytes(file), c.after);
  // Nothing but the settings file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// A new file gets [Info] before [IpAdd]. The section header comes last here so that a case only
// has to append the item keys. In a file that already has [IpAdd] but no [Info], the order is the
// other way round, as the new section goes to the end.
const std::string kNewFileHead = "[Info]\r\nTitle=Vantrel\r\nVersion=2.0.3\r\n[IpAdd]\r\n";

// Edited by hand: everything outside the keys a save writes must stay.
const std::string kHandEdited =
    "; Kestrami settings, edited by hand\r\n"
    "\r\n"
    "[Window]\r\n"
    "Left=120\r\n"
    "Caption=\x83\x65\x83\x58\x83\x67\r\n"
    "\r\n"
    "[Info]\r\n"
    "Title=Old name\r\n"
    "; the version this file was made with\r\n"
    "Version=1.0\r\n"
    "Author=someone\r\n"
    "\r\n"
    "[IpAdd]\r\n"
    "IpAddCount=3\r\n"
    "IpAdd0=1 " +
    kA +
    "\r\n"
    "IpAdd1=0 " +
    kB +
    "\r\n"
    "IpAdd2=1 " +
    kC +
    "\r\n"
    "Index=2\r\n"
    "Note=keep me\r\n"
    "\r\n"
    "[Other]\r\n"
    "IpAddCount=99\r\n"
    "  ; trailing comment without a line end";

// Differs from the text above in six values only: Title, Version, IpAddCount, IpAdd0, IpAdd1 and
// Index. IpAdd2 lies beyond the new count of 2 and stays, as do the IpAddCount of [Other] and the
// last line without an end.
const std::string kHandEditedSaved =
    "; Kestrami settings, edited by hand\r\n"
    "\r\n"
    "[Window]\r\n"
    "Left=120\r\n"
    "Caption=\x83\x65\x83\x58\x83\x67\r\n"
    "\r\n"
    "[Info]\r\n"
    "Title=Vantrel\r\n"
    "; the version this file was made with\r\n"
    "Version=2.0.3\r\n"
    "Author=someone\r\n"
    "\r\n"
    "[IpAdd]\r\n"
    "IpAddCount=2\r\n"
    "IpAdd0=0 " +
    kC +
    "\r\n"
    "IpAdd1=1 " +
    kA +
    "\r\n"
    "IpAdd2=1 " +
    kC +
    "\r\n"
    "Index=0\r\n"
    "Note=keep me\r\n"
    "\r\n"
    "[Other]\r\n"
    "IpAddCount=99\r\n"
    "  ; trailing comment without a line end";

// An empty list writes the count 0 and no Index, so an Index already in the file keeps its old
// value. An item without text is still stored as "1 ", blank included. In the upper-case file the
// names found keep their spelling, and the new IpAdd1 goes below INDEX because new keys are added
// at the end of their section.
INSTANTIATE_TEST_SUITE_P(
    Files, SaveTest,
    ::testing::Values(
        SaveCase{"NewFile",
                 std::nullopt,
                 {kA + "*", kB},
                 1,
                 kNewFileHead + "IpAddCount=2\r\nIpAdd0=1 " + kA + "\r\nIpAdd1=0 " + kB + "\r\nIndex=1\r\n"},
        SaveCase{"NothingSelected",
                 std::nullopt,
                 {kC},
                 -1,
                 kNewFileHead + "IpAddCount=1\r\nIpAdd0=0 " + kC + "\r\nIndex=-1\r\n"},
        SaveCase{
            "ItemWithEmptyText", std::nullopt, {"*"}, 0, kNewFileHead + "IpAddCount=1\r\nIpAdd0=1 \r\nIndex=0\r\n"},
        SaveCase{"EmptyListWritesNoIndex", std::nullopt, {}, -1, kNewFileHead + "IpAddCount=0\r\n"},
        SaveCase{"EmptyListKeepsStoredItemsAndIndex",
                 "[IpAdd]\r\nIpAddCount=2\r\nIpAdd0=1 " + kA + "\r\nIpAdd1=0 " + kB + "\r\nIndex=1\r\n",
                 {},
                 -1,
                 "[IpAdd]\r\nIpAddCount=0\r\nIpAdd0=1 " + kA + "\r\nIpAdd1=0 " + kB +
                     "\r\nIndex=1\r\n[Info]\r\nTitle=Vantrel\r\nVersion=2.0.3\r\n"},
        SaveCase{"OtherSectionsAndCommentsSurvive", kHandEdited, {kC, kA + "*"}, 0, kHandEditedSaved},
        SaveCase{"CrLfWithUpperCaseNames",
                 "[INFO]\r\nTITLE=x\r\n[IPADD]\r\nIPADDCOUNT=1\r\nIPADD0=0 " + kA + "\r\nINDEX=0\r\n",
                 {kA + "*", kB},
                 1,
                 "[INFO]\r\nTITLE=Vantrel\r\nVersion=2.0.3\r\n[IPADD]\r\nIPADDCOUNT=2\r\nIPADD0=1 " + kA +
                     "\r\nINDEX=1\r\nIpAdd1=0 " + kB + "\r\n"},
        SaveCase{"LfFileStaysLf",
                 "[Info]\nTitle=Vantrel\nVersion=2.0.3\n[IpAdd]\nIpAddCount=0\n",
                 {kA},
                 0,
                 "[Info]\nTitle=Vantrel\nVersion=2.0.3\n[IpAdd]\nIpAddCount=1\nIpAdd0=0 " + kA + "\nIndex=0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RangeStoreTest, SavedListLoadsBackWithChecksAndSelection) {
  // No selection, the first item and the last one; -1 has to survive the trip and not come back as
  // 0.
  for (const int selected : {-1, 0, 2}) {
    SCOPED_TRACE("selected " + std::to_string(selected));
    const std::vector<std::string> items{kA + "*", kB, kC + "*"};
    FillList(list, items, selected);
    SaveRangeList(list, file);
    // Replaces both items and selection, so the checks below can only pass on what the load
    // brought back.
    FillList(list, {"other"}, 0);
    Load();
    EXPECT_EQ(ListItems(list), items);
    EXPECT_EQ(list.SelectedIndex(), selected);
  }
  EXPECT_EQ(localCalls, 0);
}

TEST_F(RangeStoreTest, ShrunkListLeavesStaleItemKeysThatAreNotRead) {
  FillList(list, {kA + "*", kB, kC}, 2);
  SaveRangeList(list, file);
  // The second call relies on the selection moving up after the first: deleting kC at 2 selects kB
  // at 1, and deleting that selects kA at 0, which is the Index saved next.
  DeleteSelectedRange(list);
  DeleteSelectedRange(list);
  SaveRangeList(list, file);
  // Only the count and Index change. The lines of the two deleted items stay in the file, and the
  // count of 1 keeps the load below from reading them.
  EXPECT_EQ(ReadBytes(file), kNewFileHead + "IpAddCount=1\r\nIpAdd0=1 " + kA + "\r\nIpAdd1=0 " + kB + "\r\nIpAdd2=0 " +
                                 kC + "\r\nIndex=0\r\n");
  Load();
  EXPECT_EQ(ListItems(list), std::vector<std::string>{kA + "*"});
  EXPECT_EQ(list.SelectedIndex(), 0);
}

TEST_F(RangeStoreTest, ItemTextsThatAreNotUtf8KeepTheirBytesThroughLoadAndSave) {
  // A CP932 name ("テスト") and bytes that are text in no encoding.
  const std::string cp932 = "10.0.0.1 \x83\x65\x83\x58\x83\x67";
  const std::string raw = "\xFF\xFE\x80 - \xC3";
  // Laid out just as a save to a new file writes it, so the output can be compared byte for byte.
  const std::string stored = kNewFileHead + "IpAddCount=3\r\nIpAdd0=1 " + cp932 + "\r\nIpAdd1=0 " + raw +
                             "\r\nIpAdd2=1 " + kA + "\r\nIndex=1\r\n";
  WriteBytes(file, stored);
  Load();
  EXPECT_EQ(ListItems(list), (std::vector<std::string>{cp932 + "*", raw, kA + "*"}));
  // A second path, so the bytes have to come from the list. Saving over the loaded file could
  // leave its lines untouched and prove nothing.
  const auto saved = folder.Path() / "saved.dat";
  SaveRangeList(list, saved);
  EXPECT_EQ(ReadBytes(saved), stored);
}

TEST_F(RangeStoreTest, EmptyListSaveKeepsTheOldIndexAndNextLoadOffersTheLocalHost) {
  FillList(list, {kA, kB, kC + "*"}, 2);
  SaveRangeList(list, file);
  // Leaves no items to write, so the next save changes only the count and the old items and
  // Index=2 stay in the file.
  list.Clear();
  SaveRangeList(list, file);
  EXPECT_EQ(ReadBytes(file), kNewFileHead + "IpAddCount=0\r\nIpAdd0=0 " + kA + "\r\nIpAdd1=0 " + kB + "\r\nIpAdd2=1 " +
                                 kC + "\r\nIndex=2\r\n");
  Load();
  EXPECT_EQ(ListItems(list), std::vector<std::string>{kLocalRange + "*"});
  // The count of 0 decides: the stored Index=2 is ignored and the offered range is selected.
  EXPECT_EQ(list.SelectedIndex(), 0);
}

// The message must let a person act: the path that failed (the file, or a folder it needs) and the
// system's reason.
void ExpectSaveFails(const RangeList& list, const std::filesystem::path& file, int expectedError,
                     std::filesystem::path failedPath = {}) {
  // Callers leave the path out when the settings file itself is what fails.
  if (failedPath.empty()) failedPath = file;
  try {
    SaveRangeList(list, file);
    ADD_FAILURE() << "the save did not fail";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Path(), failedPath);
    EXPECT_EQ(error.ErrorNumber(), expectedError) << error.what();
    const std::string message = error.what();
    EXPECT_NE(message.find(failedPath.string()), std::string::npos) << message;
    // Both sides take the system's text for the error number, so no wording is fixed here.
    EXPECT_NE(message.find(std::strerror(expectedError)), std::string::npos) << message;
  }
}

TEST_F(RangeStoreTest, SaveThatCannotWriteThrowsFileErrorWithPathAndReason) {
  const struct {
    const char* name;
    std::filesystem::path file;
    int error;
    std::filesystem::path failedPath;  // empty: the file
  } cases[] = {
      {"folder where the file should be", folder.Path() / "taken" / "Kestrami.dat", EISDIR, {}},
      {"file where a folder should be", folder.Path() / "config" / "vantrel" / "Kestrami.dat", ENOTDIR,
       folder.Path() / "config" / "vantrel"},
  };
  // Creates a folder with the settings file's own name, which cannot be replaced by a file.
  std::filesystem::create_directories(folder.Path() / "taken" / "Kestrami.dat");
  // A regular file in the place of a parent folder: config/vantrel cannot be made below it, and
  // the error has to name that folder and not the settings file.
  WriteBytes(folder.Path() / "config", "a file where the folder should be");
  FillList(list, {kA + "*"}, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSaveFails(list, c.file, c.error, c.failedPath);
  }
}

TEST_F(RangeStoreTest, SaveIntoReadOnlyFolderFailsAndKeepsTheOldFile) {
  // Root may write into any folder whatever its mode, so as root the folder is a read-only mount.
  std::optional<TmpfsMount> mount;
  std::filesystem::path target = file;
  if (RunningAsRoot()) {
    mount.emplace(folder.Path() / "disk", 1 << 20);
    target = folder.Path() / "disk" / "Kestrami.dat";
  }
  FillList(list, {kA + "*"}, 0);
  // Has to come before the folder is made read-only, as it creates the file whose survival is
  // checked at the end.
  SaveRangeList(list, target);
  const std::string old = ReadBytes(target);
  // Without root only the folder loses its write permission; the file stays writable by its mode.
  // The failure expected below therefore shows that a save needs to write in the folder and does
  // not fall back to overwriting the file in place.
  if (mount)
    mount->MakeReadOnly();
  else
    std::filesystem::permissions(target.parent_path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);

  FillList(list, {kB, kC + "*"}, 1);
  // A read-only mount and a missing permission are different errors to the system, so the expected
  // number depends on which way was taken.
  ExpectSaveFails(list, target, mount ? EROFS : EACCES);
  EXPECT_EQ(ReadBytes(target), old);
}

TEST_F(RangeStoreTest, SaveOntoFullDiskFailsAndKeepsTheOldFileWhole) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting the small disk needs root";
  const auto disk = folder.Path() / "disk";
  TmpfsMount mount(disk, 64 * 1024);
  const auto target = disk / "Kestrami.dat";
  FillList(list, {kA + "*"}, 0);
  SaveRangeList(list, target);
  // Taken while there is still room; the failed save must leave exactly these bytes.
  const std::string old = ReadBytes(target);

  // An empty string means the disk was filled. The test stops otherwise, since with room left the
  // save below would succeed.
  ASSERT_EQ(FillDisk(disk), "");

  FillList(list, {kA + "*", kB, kC + "*"}, 2);
  ExpectSaveFails(list, target, ENOSPC);
  EXPECT_EQ(ReadBytes(target), old);
  // No half-written temporary is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(disk)) names.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Kestrami.dat", "filler"}));

  // Once there is room again the same save goes through.
  std::filesystem::remove(disk / "filler");
  // The list is still the one whose save failed, which shows that the failure did not alter it.
  SaveRangeList(list, target);
  LoadFrom(target);
  EXPECT_EQ(ListItems(list), (std::vector<std::string>{kA + "*", kB, kC + "*"}));
}

// An installed program's first save makes ~/.config/vantrel (here a stand-in), private to the user.
TEST_F(RangeStoreTest, SaveCreatesMissingFoldersForTheUserAlone) {
  const std::filesystem::path config = folder.Path() / "config";
  const std::filesystem::path nested = config / "vantrel" / "Kestrami.dat";
  // Saves the two items from the fixture's constructor; neither folder on the path exists yet.
  SaveRangeList(list, nested);
  for (const auto& made : {config, config / "vantrel"}) {
    SCOPED_TRACE(made.string());
    // The mask keeps the nine read, write and execute bits and drops bits such as set-group-ID,
    // which a new folder can inherit from its parent. What remains must be 0700.
    EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
  }
  LoadFrom(nested);
  EXPECT_EQ(ListItems(list), (std::vector<std::string>{"left over*", "from before"}));
}

}  // namespace
}  // namespace vantrel::testing
