// Link control: which serial-link and driver calls are made, in which order, with
// which arguments, and what each failure leaves behind.
#include "phone_fixture.hpp"

namespace {

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override { sim_reset(); }
    void TearDown() override { sim_reset(); }

    // The op of each recorded call, in order, since the last reset or sim_clear_calls.
    static std::vector<SimOp> Ops() {
        std::vector<SimOp> ops;
        for (const SimCall& call : AllCalls()) ops.push_back(call.op);
        return ops;
    }
};

struct PortCase {
    const char* name;
    int port;
    const char* port_name;
    bool device_exists;
};

class PortNameTest : public LinkTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortNameTest, OpensTheNamedPortAndClosesItByNumber) {
    const PortCase& c = GetParam();
    const int opened = InitTat(static_cast<unsigned char>(c.port));
    EXPECT_STREQ(Calls(SIM_INIT_SL).at(0).port_name, c.port_name);
    if (!c.device_exists) {
        EXPECT_EQ(opened, 0);
        return;
    }
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(sim_link_is_open(c.port), 1);
    ASSERT_EQ(ExitTat(static_cast<unsigned char>(c.port)), 1);
    // The port passes through unsigned char, so for 200 or 255 the close must get back the same
    // positive int.
    EXPECT_EQ(Calls(SIM_CLOSE_SL).at(0).args[0], c.port) << "widened without sign";
    EXPECT_EQ(sim_link_is_open(c.port), 0);
}

// COM0 is handed to the link library like any other name; the stand-in, like Windows, has no such device.
const PortCase kPorts[] = {
    {"Port0", 0, "COM0", false},
    {"Port1", 1, "COM1", true},
    {"Port9", 9, "COM9", true},
    {"Port10", 10, "\\\\.\\COM10", true},
    {"Port99", 99, "\\\\.\\COM99", true},
    {"Port128", 128, "\\\\.\\COM128", true},
    {"Port200", 200, "\\\\.\\COM200", true},
    {"Port255", 255, "\\\\.\\COM255", true},
};

// CaseName names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(Ports, PortNameTest, ::testing::ValuesIn(kPorts), CaseName<PortCase>);

// The open gets the port name first and then seven fixed settings. The test pins those settings
// and the order: storage, open, then driver init.
TEST_F(LinkTest, InitTatOpensWithTheFixedSettingsInOrder) {
    ASSERT_EQ(InitTat(4), 1);
    EXPECT_EQ(Ops(), (std::vector<SimOp>{SIM_TLS_ALLOCATE, SIM_INIT_SL, SIM_INIT_TAT_VAR}));
    const SimCall open = Calls(SIM_INIT_SL).at(0);
    EXPECT_EQ(std::vector<int>(open.args + 1, open.args + 8), (std::vector<int>{115200, 0, 0, 73, 79, 0, 0}));
    EXPECT_EQ(sim_link_tls_allocated(), 1);
}

struct InitFailure {
    const char* name;
    SimOp failing;
    int result;
    std::vector<SimOp> calls;
    bool storage_left;
    bool link_open;
};

class InitFailureTest : public LinkTest, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(InitFailureTest, StopsAtTheFailingStepAndLeavesWhatItAllocated) {
    const InitFailure& c = GetParam();
    sim_fail(c.failing, 0, 6, 0);
    EXPECT_EQ(InitTat(2), c.result);
    EXPECT_EQ(Ops(), c.calls);
    EXPECT_EQ(sim_link_tls_allocated(), c.storage_left ? 1 : 0);
    EXPECT_EQ(sim_link_is_open(2), c.link_open ? 1 : 0);
}

// Refused storage stops before any open. A refused open leaves the storage allocated. A failed
// driver init is still reported as success, with the link open.
const InitFailure kInitFailures[] = {
    {"StorageRefused", SIM_TLS_ALLOCATE, 0, {SIM_TLS_ALLOCATE}, false, false},
    {"OpenRefused", SIM_INIT_SL, 0, {SIM_TLS_ALLOCATE, SIM_INIT_SL}, true, false},
    {"DriverInitFailsButLinkIsOpen", SIM_INIT_TAT_VAR, 1, {SIM_TLS_ALLOCATE, SIM_INIT_SL, SIM_INIT_TAT_VAR}, true, true},
};

INSTANTIATE_TEST_SUITE_P(Steps, InitFailureTest, ::testing::ValuesIn(kInitFailures), CaseName<InitFailure>);

// A second InitTat on the same open port returns 0 and leaves the first link for ExitTat to close.
TEST_F(LinkTest, OpeningAnOpenPortAgainFails) {
    ASSERT_EQ(InitTat(5), 1);
    EXPECT_EQ(InitTat(5), 0);
    EXPECT_EQ(ExitTat(5), 1);
}

// When the close fails, ExitTat returns 0 without trying to free the storage. The storage is freed
// only by a later ExitTat whose close succeeds.
TEST_F(LinkTest, FailedCloseKeepsTheStorageUntilALaterExit) {
    ASSERT_EQ(InitTat(6), 1);
    sim_fail(SIM_CLOSE_SL, 0, 3, 0);
    sim_clear_calls();
    EXPECT_EQ(ExitTat(6), 0);
    EXPECT_EQ(Ops(), (std::vector<SimOp>{SIM_CLOSE_SL}));
    EXPECT_EQ(sim_link_tls_allocated(), 1);

    EXPECT_EQ(ExitTat(6), 1);
    EXPECT_EQ(sim_link_tls_allocated(), 0);
}

// A failed release still leaves the link closed, yet ExitTat reports 0.
TEST_F(LinkTest, FailedStorageReleaseReportsFailureWithTheLinkClosed) {
    ASSERT_EQ(InitTat(6), 1);
    sim_fail(SIM_TLS_FREE, 0, 3, 0);
    EXPECT_EQ(ExitTat(6), 0);
    EXPECT_EQ(sim_link_is_open(6), 0);
}

// With nothing open, ExitTat still tries the close, and it returns 0.
TEST_F(LinkTest, ExitWithoutALinkFails) {
    EXPECT_EQ(ExitTat(1), 0);
    EXPECT_EQ(Ops(), (std::vector<SimOp>{SIM_CLOSE_SL}));
}

struct DetectCase {
    const char* name;
    int value;
    int loop_result;  // 0: the stand-in's own answer
    int expected;
};

class DetectTest : public LinkTest, public ::testing::WithParamInterface<DetectCase> {};

// DetectMobile passes its value unchanged as the loop's first argument and returns 1 only when the
// loop returns 0. Loop results 1, -1 and 0x1234 all give 0.
TEST_P(DetectTest, PassesTheValueAndReportsOnlyZeroAsSuccess) {
    const DetectCase& c = GetParam();
    ASSERT_EQ(InitTat(1), 1);
    if (c.loop_result != 0) sim_fail(SIM_BACKGROUND_LOOP, 0, c.loop_result, 0);
    EXPECT_EQ(DetectMobile(c.value), c.expected);
    const std::vector<SimCall> loops = Calls(SIM_BACKGROUND_LOOP);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].args[0], c.value);
    EXPECT_EQ(ExitTat(1), 1);
}

const DetectCase kDetectCases[] = {
    {"Found", 7, 0, 1},          {"FoundNegativeValue", -1, 0, 1}, {"FoundLargeValue", 0x7FFFFFFF, 0, 1},
    {"LoopReportsOne", 0, 1, 0}, {"LoopReportsMinusOne", 0, -1, 0}, {"LoopReportsOther", 0, 0x1234, 0},
};

INSTANTIATE_TEST_SUITE_P(Values, DetectTest, ::testing::ValuesIn(kDetectCases), CaseName<DetectCase>);

TEST_F(LinkTest, DetectionNeedsAnOpenLink) { EXPECT_EQ(DetectMobile(0), 0); }

// Without InitTat, record calls return 0 or null and nothing is written.
TEST_F(LinkTest, RecordOperationsNeedAnOpenLink) {
    EXPECT_EQ(R_BSN_Pass(), 0);
    EXPECT_EQ(OpenTestHandle(), nullptr);
    EXPECT_TRUE(Calls(SIM_WRITE_RECORD).empty());
}

// The recovery the integrators' README gives for a LabVIEW or TestStand run that was
// aborted in the middle: at the start of the next run, CloseTestHandle, then ExitTat with
// the port, its result ignored, then InitTat. Whatever the aborted run left open, the next
// run gets a fresh link and a handle on the phone now on the link, and the recovery writes
// nothing to any phone.
struct AbortCase {
    const char* name;
    bool link_left_open;
    bool handle_left_open;
    int exit_result;  // what the recovery's ExitTat returns
};

// The recovery's ExitTat returns 0 when no link was left open, as exiting with no link does, and 1
// when it closes the link that was left.
const AbortCase kAborts[] = {
    {"NothingLeftOpen", false, false, 0},
    {"LinkLeftOpen", true, false, 1},
    {"LinkAndHandleLeftOpen", true, true, 1},
};

class AbortRecoveryTest : public LinkTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortRecoveryTest, ClosingBothAtTheNextRunsStartGivesAFreshLinkAndHandle) {
    const AbortCase& c = GetParam();
    constexpr int kPort = 7;
    Record first = PatternedRecord(0x80, 0x80);
    // BSN bytes 0x11 and 0x22 tell the aborted run's phone from the next one.
    first[kRecordBsn] = 0x11;
    PutPhone(first);
    if (c.link_left_open) {
        ASSERT_EQ(InitTat(kPort), 1);
    }
    if (c.handle_left_open) {
        ASSERT_NE(OpenTestHandle(), nullptr);
    }
    // The aborted run's phone is taken off, and the next phone put on the link.
    Record next = PatternedRecord(0x80, 0x80);
    next[kRecordBsn] = 0x22;
    PutPhone(next);
    // Calls are cleared after the setup, so the check for writes covers only the recovery.
    sim_clear_calls();

    CloseTestHandle();
    EXPECT_EQ(ExitTat(kPort), c.exit_result);
    EXPECT_TRUE(Calls(SIM_WRITE_RECORD).empty()) << "the recovery wrote to a phone";
    EXPECT_EQ(sim_link_is_open(kPort), 0);

    ASSERT_EQ(InitTat(kPort), 1) << "the next run's link did not open after the recovery";
    unsigned char* copy = OpenTestHandle();
    ASSERT_NE(copy, nullptr) << "a handle left by the aborted run is still open";
    // The fresh handle must hold a copy of the phone now on the link, not the aborted run's copy.
    EXPECT_EQ(reinterpret_cast<TestHandle*>(copy)->bsn[0], 0x22) << "the handle holds the aborted run's phone, not the one on the link";
    EXPECT_EQ(BT_Pass(), 1);
    CloseTestHandle();
    EXPECT_EQ(ExitTat(kPort), 1);
    // The BT pass written through the new handle must keep the next phone's own BSN.
    EXPECT_EQ(PhoneRecord()[kRecordBsn], 0x22) << "the next phone was written with another phone's BSN";
}

INSTANTIATE_TEST_SUITE_P(Aborts, AbortRecoveryTest, ::testing::ValuesIn(kAborts), CaseName<AbortCase>);

// One station's whole visit to a phone, on the stand-ins.
TEST_F(LinkTest, StationSequence) {
    PutPhone(PatternedRecord(0xC0, 0xC0));
    ASSERT_EQ(InitTat(12), 1);
    ASSERT_EQ(DetectMobile(0), 1);
    unsigned char* copy = OpenTestHandle();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(BSN_Status(), 1);
    EXPECT_EQ(BT_Status(), 1);
    EXPECT_EQ(CT_Status(), 0);
    char bsn[STAGEMARK_BSN_TEXT_SIZE];
    EXPECT_EQ(GetBsnStr(bsn), 1);
    EXPECT_EQ(CT_Pass(), 1);
    EXPECT_EQ(LAMA_Fail(), 1);
    CloseTestHandle();
    EXPECT_EQ(ExitTat(12), 1);

    // Only OpenTestHandle reads the record, and only CT_Pass and LAMA_Fail write it. DetectMobile
    // runs the loop once, and the status reads and GetBsnStr make no link call at all.
    EXPECT_EQ(Ops(), (std::vector<SimOp>{SIM_TLS_ALLOCATE, SIM_INIT_SL, SIM_INIT_TAT_VAR, SIM_BACKGROUND_LOOP,
                                         SIM_READ_RECORD, SIM_WRITE_RECORD, SIM_WRITE_RECORD, SIM_CLOSE_SL,
                                         SIM_TLS_FREE}));
    const Record phone = PhoneRecord();
    EXPECT_EQ(phone[kRecordDoneFlags], 0xF0);
    EXPECT_EQ(phone[kRecordPassFlags], 0xE0);
    EXPECT_EQ(sim_link_tls_allocated(), 0);
    EXPECT_EQ(sim_link_current_port(), -1);
}

}  // namespace
