/*
 * Turns the results of clock readings and sets into the sentences the command line prints. A
 * judged reading is worded by DriftWords and one that gave no drift by DriftFailureWords; both
 * branch on whether it carries a precise measurement, which has its own figures and its own
 * reasons for failing. These functions keep no state and print nothing, so the caller chooses
 * where the text goes. ComputerClockAccepted differs: it asks the system about its clock, writes
 * to the output itself, and answers false when the set must not go ahead.
 */
#include "cli/ClockSaid.h"

#include <cmath>
#include <cstdio>

#include "system/ClockSync.h"
#include "text/Cp1251.h"
#include "text/VisibleText.h"

namespace orvik {

namespace {

using namespace std::chrono;

// The format must take exactly one double. Text beyond 47 characters is cut to fit the buffer.
std::string Figure(const char* format, double value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string ZoneWords(const TimeZone& zone) { return zone.name().empty() ? "local time" : zone.name(); }

std::string DateTimeText(const LocalDateTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return text;
}

std::string ClockText(const LocalDateTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
  return text;
}

// The reply is converted from Cp1251 before it is made visible, while the pattern is used as it
// stands. stoppedAt counts from 0 and the message from 1, so a stop at index 3 is told as
// character 4. The read is named only from the second on; a mismatch in the first carries no
// suffix.
std::string MismatchWords(const ReplyMismatch& mismatch, const std::string& replyFormat) {
  return "the station's reply \"" + VisibleText(Cp1251ToUtf8(mismatch.reply)) + "\" does not match --reply-format \"" +
         VisibleText(replyFormat) + "\": at character " + std::to_string(mismatch.reading.stoppedAt + 1) +
         " it wanted " + mismatch.reading.wanted +
         (mismatch.read > 1 ? " (read " + std::to_string(mismatch.read) + " of the measurement)" : "");
}

// Unmatched must come with its mismatch filled in, since it is dereferenced here. The switch has
// no default: the return after it covers a value that none of the cases names.
std::optional<std::string> PreciseFailureWords(const PreciseReading& precise, const std::string& replyFormat) {
  switch (precise.outcome) {
    case PreciseOutcome::Measured:
    case PreciseOutcome::NoReply: return std::nullopt;
    case PreciseOutcome::Unmatched: return MismatchWords(*precise.mismatch, replyFormat);
    case PreciseOutcome::Stray:
      return "the station sent \"" + VisibleText(Cp1251ToUtf8(precise.stray)) + "\" beyond its replies (by read " +
             std::to_string(precise.reads) +
             " of the measurement), so no reply can be told for which read it came; no drift is given";
    case PreciseOutcome::Inconsistent:
      return "the station's clock did not keep its pace between reads: read " + std::to_string(precise.reads) +
             " showed " + ClockText(precise.ruledOut) + ", which the reads before it rule out; no drift is given";
    case PreciseOutcome::Unsteady:
      // The figure is the spread between the two extremes, not a delay: replies between 12 ms and
      // 47 ms are told as 35 ms apart.
      return "the station's replies came late by amounts up to " +
             Figure("%.0f", duration<double, std::milli>(precise.replyMost - precise.replyLeast).count()) +
             " ms apart (by read " + std::to_string(precise.reads) +
             " of the measurement), too unevenly to tell when it read its clock; no drift is given";
    case PreciseOutcome::Unnarrowed:
      // The uncertainty reaches to either side of the drift, so the width of the whole range is
      // twice that. The cast drops the fraction: 7.6 ms to a side makes 15.2 and is told as 15 ms.
      return "the station's answers did not narrow its drift below " +
             std::to_string(duration_cast<milliseconds>(precise.uncertainty * 2).count()) + " ms in " +
             std::to_string(precise.reads) + " reads; no drift is given";
  }
  return std::nullopt;
}

}  // namespace

bool ComputerClockAccepted(const Invocation& invocation, StationOutput& output) {
  switch (ComputerClockSync()) {
    case ClockSync::Synchronised: return true;
    case ClockSync::Unsynchronised:
      if (invocation.requireSynced) {
        output.Err(Severity::Failure,
                   "the computer's clock is not synchronised (the kernel says no time service keeps it); "
                   "--require-synced: the station's clock is not set");
        return false;
      }
      output.Err(Severity::Warning,
                 "the computer's clock is not synchronised (the kernel says no time service keeps it); "
                 "setting the station by it all the same");
      return true;
    case ClockSync::Unknown:
      if (!invocation.requireSynced) return true;
      output.Err(Severity::Failure,
                 "this system does not say whether its clock is synchronised; "
                 "--require-synced: the station's clock is not set");
      return false;
  }
  // A state that none of the cases names refuses the set, whatever the options.
  return false;
}

std::string DriftWords(const DriftReading& reading, const TimeZone& zone, bool landed) {
  if (!reading.precise) {
    return "station time " + DateTimeText(reading.stationTime) + " " + ZoneWords(zone) + ", drift " +
           Figure("%+.1f s", static_cast<double>(reading.drift.count()) / 1000.0);
  }
  const PreciseReading& precise = *reading.precise;
  const double driftS = duration<double>(precise.drift).count();
  // The drift is shown to a unit (1 ms, or 0.1 ms where it landed) and the
  // ± rounded up to it, wide enough to hold the rounding of the drift too:
  // the truth lies within the figures as printed.
  const double unitMs = landed ? 0.1 : 1;
  // Half a unit is added for the rounding of the printed drift, then the sum goes up to a whole
  // unit. With 4.2 ms known, 4.7 becomes 5 ms; landed, 4.25 becomes 4.3 ms. The 1e-9 keeps
  // floating-point noise from pushing a sum that is already whole, such as 4.5 + 0.5, up to the
  // next unit.
  const double withinMs =
      std::ceil((duration<double, std::milli>(precise.uncertainty).count() + unitMs / 2) / unitMs - 1e-9) * unitMs;
  // A network port's one way is taken off but not measured, so the ± does
  // not hold it: said so beside it.
  const std::string leg = precise.networkLeg
                              ? "; the \u00b1 leaves out the network leg: " +
                                    Figure("%.1f", duration<double, std::milli>(*precise.networkLeg).count()) +
                                    " ms each way taken off, half the round trip measured on opening"
                              : "";
  const std::string how = " (" + std::to_string(precise.reads) + " reads in " +
                          Figure("%.1f", duration<double>(precise.took).count()) + " s" + leg + ")";
  if (landed) {
    return "landed " + Figure("%+.1f", driftS * 1000) + " ms \u00b1 " + Figure("%.1f", withinMs) + " ms" + how;
  }
  return "station time " + DateTimeText(precise.stationTime) + " " + ZoneWords(zone) + ", drift " +
         Figure("%+.3f", driftS) + " s \u00b1 " + Figure("%.3f", withinMs / 1000) + " s" + how;
}

std::optional<std::string> DriftFailureWords(const DriftReading& reading, const std::string& replyFormat) {
  if (reading.outcome == DriftJudged::Judged || reading.outcome == DriftJudged::NoReply) return std::nullopt;
  // The precise measurement comes first because it knows more reasons than a mismatch; its own
  // mismatch is worded there too.
  if (reading.precise) return PreciseFailureWords(*reading.precise, replyFormat);
  if (reading.mismatch) return MismatchWords(*reading.mismatch, replyFormat);
  return std::nullopt;
}

// The caller has already judged the drift; this only words the verdict. %g drops needless zeros,
// so 2.0 reads "2 s" and 0.5 reads "0.5 s".
std::string DriftDecisionWords(bool beyond, duration<double> mostDrift) {
  const std::string limit = Figure("%g s", mostDrift.count());
  return beyond ? "drift beyond " + limit + ": setting the clock"
                : "drift within " + limit + ": the clock is left as it is";
}

std::string LateFrameWords(const LateFrame& frame) {
  return "the set-time frame left " + Figure("%.1f", duration<double, std::milli>(frame.lateness).count()) +
         " ms late (the system was too busy to write it on time)" +
         (frame.madeAgain ? ": setting it again, aimed at the next second" : "");
}

}  // namespace orvik
