// The Windows programs' tests as ctest runs them under Wine, in shards side
// by side: split by how long each case took, rather than dealt out in turn.
// The times were measured with the four shards running side by side on an
// 8-core machine (each case's time in a run's output). A case not measured
// yet counts as the mean of the others; measure again when a case is added
// or changes much.
#include <array>

#include <gtest/gtest.h>

#include "testkit/balanced_shards.hpp"

namespace {

// Each case's full name as Google Test prints it, parameterized ones with their instance prefix
// and parameter suffix, paired with its measured time, listed longest first; a name that differs
// by one letter counts as a case not measured. The times total about 401, so four shards can at
// best take about 100 each, and the four UpdateKilledAtAnyMoment cases, near 48 each, make up
// almost half of that total. A case not listed would count as about 9.3 (401.1 over 43). The 43 in
// the type must grow with each entry, since an initializer beyond it does not compile.
constexpr std::array<testkit::MeasuredCase, 43> kMeasured = {{
    {"QuietWine/UpdateKilledAtAnyMoment.LeavesTheOldOrTheNewReleaseWhole/2", 48.8},
    {"QuietWine/UpdateKilledAtAnyMoment.LeavesTheOldOrTheNewReleaseWhole/0", 48.5},
    {"QuietWine/UpdateKilledAtAnyMoment.LeavesTheOldOrTheNewReleaseWhole/1", 45.8},
    {"QuietWine/UpdateKilledAtAnyMoment.LeavesTheOldOrTheNewReleaseWhole/3", 43.4},
    {"QuietWine.AQuietInstallRightAfterAQuietUninstallIsWholeLongAfter", 18.5},
    {"QuietWine/HeldFileInAnUpdate.HeldThroughoutLeavesTheInstalledReleaseWhole/TheExecutable", 16.4},
    {"QuietWine/HeldFileInAnUpdate.HeldThroughoutLeavesTheInstalledReleaseWhole/ALibrary", 15.8},
    {"QuietWine.AQuietUninstallWhoseReportIsNeverAnsweredStillLeavesNothingBehind", 15.5},
    {"QuietWine.AProgramWorkingInTheInstallFolderLeavesTheEntryToEndTheUninstallOnceItHasGone", 13.2},
    {"QuietInstallExeProfiles.UsersWithUnusualNamesGetTheReleaseTheShortcutsAndTheEntry", 9.7},
    {"LastStepsWine.AnUpdateWithNoRoomForTheUninstallerKeepsTheOldOneAndListsTheNewRelease", 8.6},
    {"QuietWine/HeldFileInAnUpdate.HeldForAMomentIsWaitedFor/ALibrary", 8.1},
    {"ReadOnlyWine.UpdatesReplaceAReadOnlyLibraryAndItsReadOnlyPreviousCopy", 7.6},
    {"QuietWine/HeldFileInAnUpdate.HeldForAMomentIsWaitedFor/TheExecutable", 7.6},
    {"LastStepsWine.AShortcutThatCannotBeMadeLeavesTheInstallationRegisteredWithItsVersion", 7.5},
    {"HeldFilesWine.ADiskThatFillsAsTheSwapBeginsLeavesTheInstalledReleaseWhole", 7.1},
    {"HeldFilesWine.AnUninstallWaitsForALibraryHeldForAMoment", 6.2},
    {"HeldFilesWine.TheProductFinishesASwapThatACutLeftHalfDone", 5.4},
    {"QuietWine.AnUninstallWhileTheProductIsOpenRemovesNothingAndEndsOnceItIsClosed", 5.1},
    {"QuietInstallExe.ASiteAnsweringWithoutEndNeitherHoldsTheInstallNorFillsItsMemory", 5.0},
    {"QuietWine.AnInstallAnUpdateAndTheUninstallAtTheLongestLocalAppDataWindowsStartsProgramsIn", 4.8},
    {"QuietInstallExe.InstallsTheChannelsReleaseAndLaterUpdatesIt", 4.3},
    {"QuietWine.AnInstalledFileHeldForAMomentWhileTheUpdateReadsItIsReadOnceLetGo", 4.3},
    {"QuietUpdateExe.AnUpdateTakesEachFileFromTheCheapestRungThatFits", 3.8},
    {"QuietUpdateExe.TheSameReleaseAgainFetchesOnlyTheManifestAndKeepsEveryFile", 3.7},
    {"QuietWineForAnOddUser.TheUninstallRemovesTheFolderThoughItsPathNamesAVariable", 3.6},
    {"LastStepsWine.AFirstInstallWithNoRoomForItsUninstallerLeavesNothingAndSaysTheDiskIsFull", 3.6},
    {"QuietWine.NoDllPlantedBesideTheSetupProgramOrTheUninstallerIsLoaded", 3.5},
    {"QuietWine.TheInstalledVersionIsReadFromTheExecutablesVersionResource", 3.5},
    {"QuietUpdateExe.ADamagedInstallationIsRepairedWithTheFilesItLacks", 3.3},
    {"QuietInstallExe.WaitsForNoOtherSetupProgramAndInstallsOnceItIsGone", 3.1},
    {"ReadOnlyWine.TheUninstallRemovesReadOnlyFilesOfTheProductAndOfTheUpdatesFolder", 2.7},
    {"QuietWine.TheDelayedRemovalOfAFileTakesThatFileAloneWithWindowsCmd", 2.2},
    {"QuietWine.TheRunningProductIsNotUpdated", 2.1},
    {"QuietWine.TheUninstallFromTheEntryRemovesFilesShortcutsEntryAndThenTheFolder", 2.0},
    {"QuietWine.AFreshInstallMakesTheEntryWithRegAndShortcutsThatWindowsReads", 1.9},
    {"QuietWine.AnInstallWhereWindowsCannotStartItsProgramsIsRefusedBeforeAnythingIsWritten", 1.7},
    {"QuietInstallExe.AFailedFirstInstallEndsWithExitCode1AndLeavesItsLogInTheTemporaryFolder", 1.1},
    {"LastStepsWine.AFirstInstallOnAFullDiskLeavesNothing", 0.9},
    {"QuietInstallExe.WhatAnInterruptedUninstallLeftGoesWithTheNextInstall", 0.6},
    {"QuietWine.AReleaseSignedWithAnotherKeyIsRefusedWithExitCode1", 0.6},
    {"SetupExeImports.TheTlsSeedComesNeitherFromCryptGenRandomNorFromAnImportedBcrypt", 0.0},
    {"SetupExeImports.OnlyDllsOnWindowsListOfKnownDllsAreImported", 0.0},
}};

}  // namespace

// The ctest entries run this program side by side, one per shard, and each process keeps only its
// own share of the cases.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Comes after InitGoogleTest, which has already taken the Google Test flags out of the command
  // line, and before RUN_ALL_TESTS, which runs whatever cases are selected at that point.
  testkit::run_only_this_shard(kMeasured);
  // Google Test returns 0 when every selected case passed and 1 otherwise, and ctest reads that as
  // the shard's result.
  return RUN_ALL_TESTS();
}
