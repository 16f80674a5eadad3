// SPDX-License-Identifier: MIT
#pragma once

// What the application and the awake keeper say to each other.
//
// The application starts `orvane-keeper [--display] --timeout SECONDS --name TEXT --details TEXT
// --reason TEXT` with pipes on its standard input (the control pipe) and standard output. The keeper
// takes its inhibitors and writes one line: "READY <pid>" or "FAIL <code>" (then exits with that
// code). It holds the inhibitors until its timeout (0: none) passes on CLOCK_BOOTTIME, until its
// standard input ends or carries "RELEASE", or until SIGTERM, SIGINT or SIGHUP; then it releases
// them and exits 0.
//
// While it holds, a control line "TIMEOUT <seconds>" restarts its clock: the hold now ends that
// long after the keeper read the line (0: no limit). It answers "RETIMED", or "REFUSED" for a value
// it cannot take (then nothing changed). Lines are answered in the order they came.
//
// Started as `orvane-keeper --standby`, it takes nothing and waits, so that the costs of starting a
// process are paid before anyone waits for a hold: a control line "HOLD <JSON array>" carries the
// arguments above (the same array a normal start would get) and from then on it goes as any keeper.
// A standby keeper whose control pipe ends, or that is sent RELEASE, exits 0 without a word.
//
// While it holds, it watches the services it holds inhibitors with: one that goes away and comes
// back gets asked again. When every hold is gone and none can be taken again, it writes
// "LOST <code>" and exits with that code. While every hold is gone and it waits for a service to
// come back (logind, restarted by systemd), it writes "AWAY"; "BACK" once it holds again. The application
// counts any keeper that ends without having been released (killed, crashed, lost, or at a timeout that came
// early by the application's clock) as a lost assertion.

namespace orvane::keeper {

/// Why an assertion could not be made. The user sees the number in "... could not start the awake
/// session (%d)."; code 1 is the session's own check of the duration. Keep in step with the README.
enum FailureCode : int
{
    /// The keeper executable is missing, could not be run, or ended without answering.
    CouldNotStart = 2,
    /// The keeper did not answer within the application's wait (it is killed).
    DidNotAnswer = 3,
    /// Neither the session bus nor the system bus offered any of the power services.
    NoPowerServiceReachable = 4,
    /// Power services were there, but each refused the inhibitor.
    PowerServiceRefused = 5,
    /// The hold was lost (the keeper ended, the power services dropped it) and kept being lost.
    HoldLost = 6,
};

inline constexpr const char readyWord[] = "READY";
inline constexpr const char failWord[] = "FAIL";
inline constexpr const char releaseWord[] = "RELEASE";
inline constexpr const char lostWord[] = "LOST";
inline constexpr const char awayWord[] = "AWAY";
inline constexpr const char backWord[] = "BACK";
inline constexpr const char timeoutWord[] = "TIMEOUT";
inline constexpr const char retimedWord[] = "RETIMED";
inline constexpr const char refusedWord[] = "REFUSED";
inline constexpr const char holdWord[] = "HOLD";
inline constexpr const char standbyOption[] = "--standby";
/// The longest control line a keeper reads; the rest of a longer one is skipped.
inline constexpr int longestControlLine = 16 * 1024;

/// The application kills a keeper that is still running this long after its timeout.
inline constexpr double overrunGraceSeconds = 2.0;

} // namespace orvane::keeper
