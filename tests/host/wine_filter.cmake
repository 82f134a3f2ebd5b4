# Unit tests left out of the Windows run under wine.
#
# On Windows the driver takes GlobalAlloc, GlobalFree, CreateMutexA,
# CloseHandle, SetRect and GetTickCount from the system, not from the test
# host: the system tick runs in real time, the heap does not fail on request
# and none of the six calls shows in the test host's call log. The tests
# below script those services, look for them in the log or time a wait by
# the system tick on the virtual clock; they run in every Linux build. Every
# other unit test runs under wine as well.
set(PCIGRAB_WINE_EXCLUDED
  # The open and close in the call log: GlobalAlloc, SetRect, CreateMutexA,
  # CloseHandle and GlobalFree are steps of the expected order, and the
  # calibration is found after the CreateMutexA entry.
  OpenClose.OrderOfTheOpenAndItsContext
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
)
list(JOIN PCIGRAB_WINE_EXCLUDED ":" PCIGRAB_WINE_EXCLUDED_TESTS)
