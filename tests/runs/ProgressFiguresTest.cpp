// The once-a-second figures of a programming run: elapsed time, speed, remaining time.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "runs/ProgressFigures.h"

namespace runs {
namespace {

// One row of the table: the figures as an earlier tick left them, the arguments of the tick, and
// what must show after it. The rows below fill the members by position, so a member added or moved
// here shifts the values in each row.
struct Tick {
    // Serves as the printed description and as the source of the test's name, so two rows must
    // still differ once their punctuation has become underscores: googletest refuses duplicate
    // names.
    const char* what;
    // Before the tick.
    uint32_t speed;
    uint32_t remainingSeconds;
    const char* remainingText;
    // The tick.
    uint32_t elapsedMs;
    uint32_t writtenBlocks;
    uint32_t totalBlocks;
    // After it.
    const char* elapsedText;
    uint32_t expectedSpeed;
    const char* speedText;
    const char* expectedRemaining;
};

// googletest finds this overload through the argument's namespace. Without it a failed row would
// be printed as the raw bytes of the struct.
void PrintTo(const Tick& param, std::ostream* out) {
    *out << param.what;
}

class ProgressFiguresTick : public ::testing::TestWithParam<Tick> {};

TEST_P(ProgressFiguresTick, ShowsTheFigures) {
    const Tick& tick = GetParam();
    ProgressFigures figures;
    figures.speed = tick.speed;
    figures.remainingSeconds = tick.remainingSeconds;
    figures.remainingText = tick.remainingText;

    // The speed is the written blocks over the whole seconds, rounded down, and the remaining time
    // is the blocks left over that speed: 30 blocks in 2 s give 15, and (1200 - 30) / 15 = 78 s
    // reads 01:18. With 10 blocks in 50 s the speed is 0 and nothing can be divided by it, so the
    // earlier text has to survive.
    AdvanceProgressFigures(figures, tick.elapsedMs, tick.writtenBlocks, tick.totalBlocks);

    EXPECT_EQ(figures.elapsedText, tick.elapsedText);
    EXPECT_EQ(figures.speed, tick.expectedSpeed);
    EXPECT_EQ(figures.speedText, tick.speedText);
    EXPECT_EQ(figures.remainingText, tick.expectedRemaining);
}

// Several rows sit on either side of a limit. An estimate needs a speed of at least 2 and no more
// blocks written than the total. Hours appear from 3600 s on: (7218 - 20) / 2 = 3599 s reads
// 59:59, while (7820 - 20) / 2 = 3900 s reads 1:05:00.
INSTANTIATE_TEST_SUITE_P(
    Programming, ProgressFiguresTick,
    ::testing::Values(Tick{"75 s, 300 of 1200: 225 s left", 0, 0, "00:00", 75000, 300, 1200,
                           "01:15", 4, "4 Blocks/Sec", "03:45"},
                      Tick{"the part of a second does not count", 0, 0, "00:00", 75999, 300, 1200,
                           "01:15", 4, "4 Blocks/Sec", "03:45"},
                      Tick{"600 s, 1190 of 1200: speed 1, remaining left as it was", 2, 225,
                           "03:45", 600000, 1190, 1200, "10:00", 1, "1 Blocks/Sec", "03:45"},
                      Tick{"first tick at 1 s: speed and remaining not computed", 0, 0, "00:00",
                           1000, 30, 1200, "00:01", 0, "0 Blocks/Sec", "00:00"},
                      Tick{"2 s: computed from there on", 0, 0, "00:00", 2000, 30, 1200, "00:02",
                           15, "15 Blocks/Sec", "01:18"},
                      Tick{"written beyond total: remaining text unchanged", 3, 50, "00:50", 10000,
                           1300, 1200, "00:10", 130, "130 Blocks/Sec", "00:50"},
                      Tick{"speed 2 is enough to estimate", 9, 0, "00:00", 100000, 200, 1200,
                           "01:40", 2, "2 Blocks/Sec", "08:20"},
                      Tick{"speed 0 keeps the last estimate", 5, 200, "03:20", 50000, 10, 1200,
                           "00:50", 0, "0 Blocks/Sec", "03:20"},
                      Tick{"last line written: nothing remains", 0, 0, "00:00", 40000, 1200, 1200,
                           "00:40", 30, "30 Blocks/Sec", "00:00"},
                      // Beyond what two minute digits and one byte of speed can show.
                      Tick{"speed above 255 shows the real figure", 0, 0, "00:00", 10000, 3000,
                           6000, "00:10", 300, "300 Blocks/Sec", "00:10"},
                      Tick{"99:59 still in minutes", 0, 0, "00:00", 5999000, 5999, 12000, "99:59",
                           1, "1 Blocks/Sec", "00:00"},
                      Tick{"100 minutes show hours", 0, 0, "00:00", 6000000, 12000, 36000,
                           "1:40:00", 2, "2 Blocks/Sec", "3:20:00"},
                      Tick{"more than 4 hours do not wrap", 0, 0, "00:00", 15420000, 30840, 40000,
                           "4:17:00", 2, "2 Blocks/Sec", "1:16:20"},
                      Tick{"an hour or more remaining shows hours", 0, 0, "00:00", 10000, 20, 7820,
                           "00:10", 2, "2 Blocks/Sec", "1:05:00"},
                      Tick{"59:59 remaining still in minutes", 0, 0, "00:00", 10000, 20, 7218,
                           "00:10", 2, "2 Blocks/Sec", "59:59"}),
    [](const ::testing::TestParamInfo<Tick>& param) {
        std::string name;
        for (const char* c = param.param.what; *c != '\0'; ++c) {
            // Test names may hold letters, digits and underscores, so "2 s: computed" becomes
            // "2_s__computed". The cast is needed because isalnum is undefined for a negative
            // char.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST(ProgressFigures, StartLikeTheDialog) {
    const ProgressFigures figures;
    EXPECT_EQ(figures.elapsedText, "00:00");
    EXPECT_EQ(figures.speedText, "0 Blocks/Sec");
    EXPECT_EQ(figures.remainingText, "00:00");
}

TEST(ProgressFigures, KeepSpeedAndRemainingBetweenTicks) {
    ProgressFigures figures;
    AdvanceProgressFigures(figures, 75000, 300, 1200);
    ASSERT_EQ(figures.speedText, "4 Blocks/Sec");
    // A tick whose line count says nothing new (written beyond total, speed 1 or below)
    // shows the figures of the tick before.
    AdvanceProgressFigures(figures, 1000, 0, 1200);
    // One elapsed second is too short to compute a speed, so the 4 of the first tick stays
    // although no blocks are reported now.
    EXPECT_EQ(figures.speedText, "4 Blocks/Sec");
    EXPECT_EQ(figures.remainingText, "05:00");  // the old speed, the new count: 1200 / 4
}

TEST(ProgressFigures, ClockTexts) {
    EXPECT_EQ(ElapsedClockText(0), "00:00");
    EXPECT_EQ(ElapsedClockText(59), "00:59");
    EXPECT_EQ(ElapsedClockText(60), "01:00");
    EXPECT_EQ(ElapsedClockText(5999), "99:59");
    EXPECT_EQ(ElapsedClockText(6000), "1:40:00");
    // 4294967 s is the longest time a 32-bit millisecond count can hold: 1193 hours take 4294800
    // s, and the 167 s left are 02:47. The hours are neither padded nor cut to two digits.
    EXPECT_EQ(ElapsedClockText(4294967), "1193:02:47");
    EXPECT_EQ(RemainingClockText(3599), "59:59");
    EXPECT_EQ(RemainingClockText(3600), "1:00:00");
    EXPECT_EQ(RemainingClockText(3900), "1:05:00");
}

}  // namespace
}  // namespace runs
