#pragma once

// The rows of the emoji picker's built-in lists, as emojitablegenerator.py writes them into
// emojitabledata.cpp: a colon short name and the emoji's UTF-8 text each.
namespace ZAV::EmojiTableData {

struct Row
{
    const char *shortname;
    const char *unicode;
};

extern const Row people[];
extern const int peopleCount;
extern const Row nature[];
extern const int natureCount;
extern const Row food[];
extern const int foodCount;
extern const Row activity[];
extern const int activityCount;
extern const Row travel[];
extern const int travelCount;
extern const Row objects[];
extern const int objectsCount;
extern const Row symbols[];
extern const int symbolsCount;
extern const Row flags[];
extern const int flagsCount;

} // namespace ZAV::EmojiTableData
