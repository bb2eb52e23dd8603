// SPDX-License-Identifier: Apache-2.0
// The program's start: the arguments reach the program as the bytes they are, and the names the
// system keeps in UTF-16 convert to those bytes and back without loss.
#include "platform/win/ProgramStart.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/system/NameText.h"

TEST(ProgramStart, ArgumentsArriveAsTheirBytes) {
    std::string program = "vorlin";
    std::string input = "caf\xe9.avi";  // not UTF-8: an old card's name
    std::string output = "\xe6\x97\xa5\xe6\x9c\xac.mov";
    char* argv[] = {program.data(), input.data(), output.data(), nullptr};
    ProgramStart start(3, argv);
    ASSERT_EQ(start.ArgumentCount(), 3);
    EXPECT_EQ(std::string(start.Arguments()[0]), program);
    EXPECT_EQ(std::string(start.Arguments()[1]), input);
    EXPECT_EQ(std::string(start.Arguments()[2]), output);
    EXPECT_EQ(start.Arguments()[3], nullptr);
}

TEST(ProgramStart, NoArgumentsAtAll) {
    char* argv[] = {nullptr};
    ProgramStart start(0, argv);
    EXPECT_EQ(start.ArgumentCount(), 0);
    EXPECT_EQ(start.Arguments()[0], nullptr);
}

TEST(NameText, NamesSurviveTheTripThroughUtf16) {
    for (const std::string name : {"plain.avi", "caf\xe9.avi", "\xe6\x97\xa5\xe6\x9c\xac.mov",
                                   "\xf0\x9f\x8e\xa5 take.avi", "\xff\xfe\x80.avi"}) {
        std::u16string wide;
        ASSERT_EQ(sys::WideFromName(name, wide), 0u) << name;
        std::string back;
        ASSERT_EQ(sys::NameFromWide(wide, back), 0u) << name;
        EXPECT_EQ(back, name);
    }
}

TEST(NameText, ValidTextBecomesItsUtf16) {
    std::u16string wide;
    ASSERT_EQ(sys::WideFromName("\xe6\x97\xa5 \xf0\x9f\x8e\xa5", wide), 0u);
    EXPECT_EQ(wide, u"\u65e5 \U0001F3A5");
}
