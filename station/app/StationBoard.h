// The station as kestrune-station's window sees it: a station::Station behind the
// window's port (dialogs/lanes/LaneBoard.h), its views and its observer's calls told in the
// port's words. Free of Qt.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/lanes/LaneBoard.h"
#include "station/Station.h"

namespace station::app {

class StationBoard final : public dialogs::lanes::LaneBoard {
  public:
    // A station without a name takes the machine's.
    explicit StationBoard(StationConfig config);
    ~StationBoard() override;
    StationBoard(const StationBoard&) = delete;
    StationBoard& operator=(const StationBoard&) = delete;

    dialogs::lanes::BoardHeading Heading() const override;
    dialogs::lanes::ExitStatuses Statuses() const override;
    std::string StartQuestion() const override;
    bool Begin(dialogs::lanes::LaneEvents& events, std::string& error) override;
    bool Begun() const override { return station_ != nullptr; }

    std::vector<dialogs::lanes::LaneView> Lanes() const override;
    std::optional<dialogs::lanes::LaneView> Lane(int number) const override;
    std::vector<std::string> LaneLog(int number) const override;
    StartResult StartLane(int number) override;
    void StartAll() override;
    void Stop() override;
    bool Done() const override;
    std::optional<std::string> RecordsFault() const override;

  private:
    class Observer;

    StationConfig config_;
    std::unique_ptr<Observer> observer_;
    // Last: stopped before the observer it tells goes.
    std::unique_ptr<Station> station_;
};

}  // namespace station::app
