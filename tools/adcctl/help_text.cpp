/*
 * Holds the wording that --help prints and the short synopsis shown under a usage error. The full
 * text is built from three pieces: the synopsis, the long prose, and one row for each entry of
 * exitCodeTable(), so the closing list follows that table. The rest is literal text: ranges,
 * defaults and message formats are typed in by hand and have to be changed here when the code that
 * enforces them changes. Both functions return a new string and keep no state.
 */
#include "help_text.hpp"

#include <cstdio>

#include "exit_codes.hpp"

namespace adcctl {

// The raw string starts right after its parenthesis and ends with a line break: the output has no
// blank first line, and whatever is printed or added next starts on a line of its own.
std::string usageSynopsis() {
    return R"(Usage: adcctl list
       adcctl -p PORT status [--json] [--watch SECONDS] [--timeout MS]
       adcctl -p PORT mode 0|1 [--no-confirm]
       adcctl -p PORT reset [--no-confirm]
       adcctl -p PORT compensation N [--no-confirm]    (0 to 255)
       adcctl -p PORT tilt N [--no-confirm]            (-80 to 80)
       adcctl --help
)";
}

std::string helpText() {
    std::string text = usageSynopsis();
    // The line break right after the opening delimiter makes the blank line between synopsis and
    // prose. The TEXT delimiter is needed because the prose holds a closing parenthesis followed
    // by a quote, after "pid N", which would end a plain raw string there. The watch limits are
    // kMinWatchMs and kMaxWatchMs in seconds: 100 ms is 0.1 and 86400000 ms is 86400. "Exit
    // codes:" has to stay last, since the loop below adds its rows directly after it.
    text += R"TEXT(
Reads and sets the Talvenor automatic ADC over its serial port, or through a
serial-over-TCP server such as ser2net.

Commands:
  list               the serial ports, then the running ADC simulators
  status             read the status: temperature, altitude, compensation,
                     mode and tilt
  mode 0|1           set the working mode
  reset              restart the ADC
  compensation N     set the colour-difference compensation, 0 to 255
  tilt N             set the horizontal tilt compensation, -80 to 80 degrees

Options:
  -p, --port PORT    a name in /dev such as ttyUSB0, a path, or
                     tcp://HOST:PORT for a serial-over-TCP server (HOST a
                     name, an IPv4 address or [an IPv6 address])
  --json             print each status as one JSON object
  --watch SECONDS    read the status every SECONDS (0.1 to 86400) until a
                     signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
                     SIGALRM...), which ends it with code 0, or until the
                     reader of the output goes away (code 141)
  --timeout MS       how long a reading may take, from the query to the end,
                     1 to 600000 (default 1000)
  --no-confirm       mode, reset, compensation, tilt: return once the bytes
                     have left the port, without reading the status back
  -h, --help         show this text
  --version          show the version
Each option may be given once.

status prints one line per reading, for example
  temperature 25.00℃ altitude 45.00° compensation 128 mode 1 tilt 12
or with --json
  {"temperature":25.00,"altitude":45.00,"compensation":128,"mode":1,"tilt":12,"frame":"3A09C41194008001662A"}
Temperature is in degrees Celsius and altitude in degrees, exact to two
decimals with '.' as the separator. "frame" is the reply's bytes in
hexadecimal as they were received, from ':' to '*'. Values are printed as
read; one outside what the ADC can be set to is noted on stderr, and named
in the JSON's last field, e.g. "out_of_range":["tilt"]. A single status
prints just that line.

With --watch each line starts with the local time,
  2026-12-15 22:04:05.123 temperature 25.00℃ altitude 45.00° ...
and with --json each object starts with "time", in UTC as RFC 3339,
  {"time":"2026-12-15T21:04:05.123Z","temperature":25.00,...}
A reading that gets no answer is reported on stderr and the watch goes on;
a lost device ends it. Before each query whatever is waiting on the line is
discarded, so a reply that comes after its query timed out is not taken for
the answer to the next query, unless it comes later still, after the next
query was sent: nothing in a reply tells which query it answers.

A reply is taken for the ADC's answer only when nothing follows it and the
line then stays silent for 50 ms, as the ADC's does; ten bytes from ':' to
'*' are read by position, whatever their data bytes hold. A device that
streams bytes gets no reading: code 7 within the timeout, saying what came
instead.

The ADC does not answer setting commands, so a setting is done only when the
ADC shows it: mode, compensation and tilt send the setting, then read the
status until it shows the value (code 0). A value the ADC does not show is
sent again, at most 3 times; while the ADC does not answer, as while it
restarts, it is asked every 100 ms and the setting is sent again once it is
back. Within 5 seconds the run ends: code 9 with the value the ADC reports
instead when it keeps another, code 7 when it does not answer. reset is done
when the ADC answers again after its restart. Over a serial-over-TCP server a
hang-up before the value showed is an error with the server's words
("Device open failure: ..."), never success. --no-confirm returns once the
bytes have left the port instead.

list prints one line per port, its fields separated by tabs:
  PATH  DESCRIPTION  MANUFACTURER  VID:PID
with "-" for what is not known. A simulator's description reads
"simulator (adc-sim, pid N)".

A ser2net line on the mount's computer that serves the ADC's adapter, for
  adcctl -p tcp://mount-pi.local:7641 status
is, in /etc/ser2net.yaml:
  connection: &adc
      accepter: tcp,7641
      connector: serialdev,/dev/ttyUSB0,9600n81,local
      options:
        kickolduser: false
        chardelay: false

Errors are reported as one line on stderr, after a usage error (code 2)
followed by the usage lines; control characters in a name or
argument shown there are written as \n, \t or \xHH. The port is closed on
every way out, signals included. Exit codes:
)TEXT";
    for (const ExitCodeInfo& info : exitCodeTable()) {
        // Room for 127 characters and the terminator. Indent, code column and line break take 8,
        // which leaves 119 bytes for a meaning; snprintf() would cut a longer one and lose its
        // line break, so the next row would run on.
        char line[128];
        // The code is padded on the right to five columns so that the meanings line up: 7 is
        // followed by four spaces, 141 by two.
        std::snprintf(line, sizeof line, "  %-5d%s\n", static_cast<int>(info.code), info.meaning);
        text += line;
    }
    return text;
}

} // namespace adcctl
