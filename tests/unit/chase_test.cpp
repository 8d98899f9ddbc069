// The chase step: easing by a speed-th of the remaining distance, truncated toward zero.
#include "BasicZombie.h"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
#include <vector>

namespace {

// Checked as the file compiles: a virtual function added to BasicZombie or to a base of it, even a
// destructor, stops the build at the third line.
static_assert(std::is_copy_constructible_v<BasicZombie>);
static_assert(std::is_move_constructible_v<BasicZombie>);
static_assert(!std::is_polymorphic_v<BasicZombie>);

BasicZombie zombieAt(int x, int y, int speed = 10) { return BasicZombie(x, y, speed, 100, true, ""); }

struct ChaseCase {
    const char* name;
    int startX, startY;
    float targetX, targetY;
    int speed;
    // An empty list means that the zombie must not leave its start at all.
    std::vector<std::pair<int, int>> steps;  // positions after each step, up to the resting point
};

// Positions after each step: x from the list, and y alike, or fixed where given.
std::vector<std::pair<int, int>> steps(std::initializer_list<int> xs, std::optional<int> fixedY = std::nullopt) {
    // steps({10, 19}) gives (10, 10) and (19, 19); steps({10, 19}, 1) gives (10, 1) and (19, 1).
    std::vector<std::pair<int, int>> positions;
    for (int x : xs) {
        positions.emplace_back(x, fixedY.value_or(x));
    }
    return positions;
}

class ChaseTest : public testing::TestWithParam<ChaseCase> {};

TEST_P(ChaseTest, StepsThenRests) {
    const ChaseCase& c = GetParam();
    // The same path is expected of a hidden zombie: visibility must not affect the chase.
    for (const bool visible : {true, false}) {
        BasicZombie zombie(c.startX, c.startY, c.speed, 100, visible, "");
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            zombie.moveTo(c.targetX, c.targetY);
            // Ends the test at the first wrong position, since each later step starts from the one
            // before.
            ASSERT_EQ(std::make_pair(zombie.x, zombie.y), c.steps[i]) << "step " << i + 1;
        }
        // Taken after the last listed step, so a list that ends too early fails too: the further
        // moves would leave this place.
        const std::pair<int, int> rest{zombie.x, zombie.y};
        for (int i = 0; i < 20; ++i) {
            zombie.moveTo(c.targetX, c.targetY);
        }
        EXPECT_EQ(std::make_pair(zombie.x, zombie.y), rest) << "moved after resting";
        EXPECT_EQ(zombie.health, 100);
        EXPECT_EQ(zombie.speed, c.speed);
    }
}

// The fraction is cut from the new position, not from the step. From 95 toward 50 at speed 10, 95
// - 4.5 = 90.5 becomes 90; cutting the step to 4 would give 91. So a zombie moving toward zero
// arrives (51 - 0.1 = 50.9 becomes 50), while one moving away from zero rests up to 9 short (91 +
// 0.9 = 91.9 stays 91). The names become part of the test names, so they must be unique and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChaseTest,
    testing::ValuesIn(std::vector<ChaseCase>{
        {"RightAndBelowStopsShort", 1, 1, 100, 100, 10,
         steps({10, 19, 27, 34, 40, 46, 51, 55, 59, 63, 66, 69, 72, 74, 76, 78, 80, 82, 83, 84, 85, 86, 87,
                   88, 89, 90, 91})},
        {"LeftAndAboveArrives", 100, 100, 50, 50, 10,
         steps({95, 90, 86, 82, 78, 75, 72, 69, 67, 65, 63, 61, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50})},
        {"NegativeTargetStopsShort", 1, 1, -100, -100, 10,
         steps({-9, -18, -26, -33, -39, -45, -50, -55, -59, -63, -66, -69, -72, -74, -76, -78, -80, -82, -83,
                   -84, -85, -86, -87, -88, -89, -90, -91})},
        {"NegativeTowardZeroArrives", -100, -100, -50, -50, 10,
         steps({-95, -90, -86, -82, -78, -75, -72, -69, -67, -65, -63, -61, -59, -58, -57, -56, -55, -54, -53,
                   -52, -51, -50})},
        {"CrossingZero", -20, -20, 30, 30, 10,
         steps({-15, -10, -6, -2, 1, 3, 5, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21})},
        {"OppositeCornersMeetAtZero", 5, -5, -5, 5, 10, {{4, -4}, {3, -3}, {2, -2}, {1, -1}, {0, 0}}},
        {"TargetIsPosition", 7, 7, 7, 7, 10, {}},
        {"TargetWithinRestingBand", 1, 1, 10, 2, 10, {}},
        {"JustBeyondRestingBand", 1, 1, 11, 11, 10, {{2, 2}}},
        {"OneStepToOrigin", 1, 1, 0, 0, 10, {{0, 0}}},
        {"OneAxisOnly", 1, 1, 100, 1, 10,
         steps({10, 19, 27, 34, 40, 46, 51, 55, 59, 63, 66, 69, 72, 74, 76, 78, 80, 82, 83, 84, 85, 86, 87, 88, 89,
                90, 91},
               1)},
        {"SpeedOneLands", 1, 1, -100, 250, 1, {{-100, 250}}},
        {"SpeedTwo", 1, 1, 100, 100, 2, steps({50, 75, 87, 93, 96, 98, 99})},
        // A speed below 1 counts as 1: one step lands on the target.
        {"SpeedZeroLands", 1, 1, 40, -30, 0, {{40, -30}}},
        {"NegativeSpeedLands", 1, 1, 40, -30, -5, {{40, -30}}},
    }),
    [](const testing::TestParamInfo<ChaseCase>& info) { return info.param.name; });

TEST(Chase, FarCornerOfTheWindow) {
    BasicZombie zombie = zombieAt(1, 1);
    // 1 + 718 / 10 = 72.8 and 1 + 478 / 10 = 48.8, both cut to whole pixels.
    zombie.moveTo(719, 479);
    EXPECT_EQ(zombie.x, 72);
    EXPECT_EQ(zombie.y, 48);
    for (int i = 0; i < 200; ++i) {
        zombie.moveTo(719, 479);
    }
    // Nine short on both axes: 710 + 0.9 and 470 + 0.9 are cut back to where they were.
    EXPECT_EQ(zombie.x, 710);
    EXPECT_EQ(zombie.y, 470);
}

// Speed and health are both plain numbers, so the compiler would accept them swapped; the
// different values 7 and 55 make a swap show.
TEST(Chase, ConstructorTakesSpeedBeforeHealth) {
    const Creature creature(3, 4, 7, 55, false, "");
    EXPECT_EQ(creature.x, 3);
    EXPECT_EQ(creature.y, 4);
    EXPECT_EQ(creature.speed, 7);
    EXPECT_EQ(creature.health, 55);
    EXPECT_FALSE(creature.visible);
}

TEST(Chase, CopiesAndMovesCarryEveryField) {
    BasicZombie source(12, -34, 3, 77, false, "");
    source.imagePath = "somewhere.png";
    // The second argument names the object in a failure, as both are checked by the same lines.
    const auto expectSourceFields = [](const BasicZombie& zombie, const char* made) {
        EXPECT_EQ(zombie.x, 12) << made;
        EXPECT_EQ(zombie.y, -34) << made;
        EXPECT_EQ(zombie.speed, 3) << made;
        EXPECT_EQ(zombie.health, 77) << made;
        EXPECT_FALSE(zombie.visible) << made;
        EXPECT_EQ(zombie.imagePath, "somewhere.png") << made;
    };
    // The copy has to come before the move, which takes the image path out of the source.
    const BasicZombie copy(source);
    expectSourceFields(copy, "copied");
    const BasicZombie moved(std::move(source));
    expectSourceFields(moved, "moved");
    EXPECT_EQ(source.x, 12);  // NOLINT(bugprone-use-after-move): a moved-from zombie keeps its place
    EXPECT_EQ(source.y, -34);
    EXPECT_TRUE(source.imagePath.empty());
}

}  // namespace
