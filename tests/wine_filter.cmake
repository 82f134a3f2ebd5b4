# Tests left out of the Windows run under wine.
#
# On Windows the driver takes GlobalAlloc, GlobalFree, CreateMutexA,
# CloseHandle, SetRect and GetTickCount from the system, not from the test
# host or the virtual host: the system tick runs in real time, the heap does
# not fail on request and none of the six calls shows in the hosts' logs.
# The tests below script those services, look for them in a log or time a
# wait that the driver bounds by the system tick on the virtual clock (a
# real 120 ms of status reads is seconds of virtual time); they run in every
# Linux build. Every other test runs under wine as well.

# Unit tests (pcigrab_unit_tests, with the recording test host).
set(PCIGRAB_WINE_EXCLUDED
  # The open and close in the call log: GlobalAlloc, SetRect, CreateMutexA,
  # CloseHandle and GlobalFree are steps of the expected order, and the
  # calibration is found after the CreateMutexA entry.
  OpenClose.OrderOfTheOpenAndItsContext
  OpenClose.MutexIsUnnamedAndNotOwned
  OpenClose.CalibrationFigure
  OpenClose.CalibrationCountsTheReadsOfOneFramePeriod
  OpenClose.CloseReleasesTheContextAndTouchesNoRegister
  # A failing GlobalAlloc, which the system heap does not do on request.
  OpenClose.AllocationFailureWritesNoRegister
  # The decoder-bus acknowledge wait and the look-up-table field wait are
  # timed by GetTickCount: their bounds and tick-wrap cases are set on the
  # test host's virtual system tick.
  DecoderBusTest.AcknowledgeWaitGivesUpAfter20msAcrossATickWrap
  DecoderBusTest.DeviceThatNeverAcknowledgesGetsEachByteTwiceAndTheCallSucceeds
  DecoderBusTest.SecondTryThatIsAcknowledgedAnswers1
  Lut.FieldWaitBeforeALoad
  # The same two waits on a system tick that has stopped.
  FrozenTick.SystemTickStoppedEndsTheAcknowledgeWait
  FrozenTick.SystemTickStoppedEndsTheTableWindow
)
list(JOIN PCIGRAB_WINE_EXCLUDED ":" PCIGRAB_WINE_EXCLUDED_TESTS)

# Tests on the virtual board (pcigrab_board_tests, with the virtual host).
set(PCIGRAB_WINE_EXCLUDED_BOARD
  # The virtual system tick: its base and its wrap at 2^32.
  BoardModelTest.AccessesCostVirtualTimeAndTicksWrapAt32Bits
  # A transfer block in memory from the virtual host's GlobalAlloc, whose
  # GlobalFree disarms the interrupt service.
  BoardModelTest.FreeingTheMemoryOfAnArmedBlockDisarmsTheService
  # The acknowledge wait and the table's field wait, bounded by the system
  # tick, measured on the virtual clock.
  ControlsTest.LevelWriteWithoutAcknowledgeStillReturnsInItsBoundedTime
  FaultCalls.TableLoadWithoutFieldBitEndsInItsBound
  # Dead-board bounds that contain a table window or an acknowledge wait
  # (the open and the defaults of 1040 and 1060, the level writes, the table
  # load): those waits run on the real system tick under wine.
  DeadBoardTest.VideoParametersEndInTheirBound
  DeadBoardTest.StartsStatusPollsAndStopsEndInTheirBound
  DeadBoardTest.TableLoadEndsInItsBound
  # The same waits on a system tick that the test stops.
  DeadBoardTest.WaitsOnAStoppedSystemTickEndAtTheirCeilings
)
list(JOIN PCIGRAB_WINE_EXCLUDED_BOARD ":" PCIGRAB_WINE_EXCLUDED_BOARD_TESTS)
