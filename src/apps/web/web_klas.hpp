// SPDX-License-Identifier: GPL-3.0-or-later
// The page's class mode: a list store whose ticket, hand-in and list go through the class
// server by way of web/klas.js, and the practice handed in the same way. Only when the page
// has a class code.
#pragma once
#include "game/game_record.hpp"
#include "game/list_store.hpp"
#include "game/practice_recorder.hpp"

namespace web {

// Whether the page plays for a class.
bool klas_active();

class web_klas_store : public list_store {
public:
    web_klas_store(recording_machine& recorder, class_pupil& pupil) : recorder_(recorder), pupil_(pupil) {}

    game_start begin_game() override;
    list_answer enter(const game_result& result) override;
    high_score_list current_list() override;
    // GAME OVER or Esc: handed in as far as it got, with no box; a line where that failed.
    void left(const game_ending& ending) override;

private:
    recording_machine& recorder_;
    class_pupil& pupil_;
    high_score_list known_{};  // the class's list as last seen
};

// Every practice run handed in by way of web/klas.js, as the terminal does.
class web_klas_practice : public practice_recorder {
public:
    using practice_recorder::practice_recorder;

private:
    void hand_in(practice_kind kind, const std::string& name, const game_record& record) override;
};

}  // namespace web
