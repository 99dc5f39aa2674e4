# The tests that run as groups of their own, so each CTest entry ends well
# within its limit on a loaded machine running the sanitized build (see
# tests/CMakeLists.txt). tolvane_test_groups(TEST GROUP "SELECTION" ...):
# the selection is test functions or FUNCTION:TAG rows, "|" between them.

# A kill at every step of three installations: a few steps per group.
tolvane_test_groups(tst_installrecovery
  first-1 "firstInstall:share 1 of 6|firstInstall:share 2 of 6"
  first-2 "firstInstall:share 3 of 6|firstInstall:share 4 of 6"
  first-3 "firstInstall:share 5 of 6|firstInstall:share 6 of 6"
  upgrade-1 "upgradeAtStart:share 1 of 6|upgradeAtStart:share 2 of 6"
  upgrade-2 "upgradeAtStart:share 3 of 6|upgradeAtStart:share 4 of 6"
  upgrade-3 "upgradeAtStart:share 5 of 6|upgradeAtStart:share 6 of 6"
  package-1 "packageFromTheUpdateWindow:share 1 of 6|packageFromTheUpdateWindow:share 2 of 6"
  package-2 "packageFromTheUpdateWindow:share 3 of 6|packageFromTheUpdateWindow:share 4 of 6"
  package-3 "packageFromTheUpdateWindow:share 5 of 6|packageFromTheUpdateWindow:share 6 of 6"
  hostile "readOnlyFolderWithNothingToInstall|hostileJournalsAndScratchFolders:.|hostileJournalsAndScratchFolders:./|hostileJournalsAndScratchFolders:src/.|hostileJournalsAndScratchFolders:empty part|hostileJournalsAndScratchFolders:link as a parent|hostileJournalsAndScratchFolders:link as the unit|hostileJournalsAndScratchFolders:.install-old as a link|hostileJournalsAndScratchFolders:.install-new as a link|hostileJournalsAndScratchFolders:tmp as a link|hostileJournalsAndScratchFolders:torn journal|hostileJournalsAndScratchFolders:garbage|hostileJournalsAndScratchFolders:FIFO journal"
  hostile-linked "hostileJournalsAndScratchFolders:., linked|hostileJournalsAndScratchFolders:./, linked|hostileJournalsAndScratchFolders:src/., linked|hostileJournalsAndScratchFolders:empty part, linked|hostileJournalsAndScratchFolders:link as a parent, linked|hostileJournalsAndScratchFolders:link as the unit, linked|hostileJournalsAndScratchFolders:.install-old as a link, linked|hostileJournalsAndScratchFolders:.install-new as a link, linked|hostileJournalsAndScratchFolders:tmp as a link, linked|hostileJournalsAndScratchFolders:torn journal, linked|hostileJournalsAndScratchFolders:garbage, linked|hostileJournalsAndScratchFolders:FIFO journal, linked"
  rest "*")

# Plug-in installation: the paths and names, then the fetches.
tolvane_test_groups(tst_updater_install
  paths "targetPath|hostilePathsAreRefused|moduleNamesThatAreNoPlainWord|moduleNameStaysOneWord|updaterWarningsStayOutOfThePlugin|lineEnds"
  rest "*")

# The status loop: what starts, what comes back behind a box, the rest.
tolvane_test_groups(tst_statusloop
  starts "startThenOutsideKill|crashSafeRestartsAndRefusesToStop|unclosedQuoteStartsNothing|proxyWithoutAddressOrPortStartsNothing|crashSafeAndStartWithinOneSecond"
  boxes-1 "aDaemonKilledBehindABoxComesBack:crash-safe refusal|aDaemonKilledBehindABoxComesBack:a failed start|aDaemonKilledBehindABoxComesBack:another program's lock"
  boxes-2 "aDaemonKilledBehindABoxComesBack:about box|aDaemonKilledBehindABoxComesBack:parameters list|aDaemonKilledBehindABoxComesBack:quit after start ignored"
  rest "*")

# One program per folder: each kind of lock that nobody can take, with
# twenty pairs of launches (or six kills) apiece.
tolvane_test_groups(tst_singleinstance
  lock-folder "aLockNobodyCanTakeIsHeldElsewhere:folder"
  lock-link "aLockNobodyCanTakeIsHeldElsewhere:link"
  lock-unreadable "aLockNobodyCanTakeIsHeldElsewhere:unreadable"
  rest "*")
tolvane_test_groups(tst_twoprograms
  kills "daemonKilledTenTimesNeverRunsTwice"
  locks-1 "aLockNobodyCanTakeIsHeldElsewhere:fifo|aLockNobodyCanTakeIsHeldElsewhere:folder"
  locks-2 "aLockNobodyCanTakeIsHeldElsewhere:unreadable|aLockNobodyCanTakeIsHeldElsewhere:link"
  rest "*")

# Daemons that go into the background: the long watches apart.
tolvane_test_groups(tst_daemondetached
  reload "aForkedDaemonThatReloadsIsNeverEnded"
  cost "aDaemonFollowedCostsWhatAPlainOneCosts"
  late "aStopBeforeTheDaemonComesUpLeavesNothing"
  rest "*")
