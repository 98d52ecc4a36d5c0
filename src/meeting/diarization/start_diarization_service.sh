#!/bin/sh
# Starts tarno's speaker-separation service, installed with the program
# under <prefix>/lib/tarno; this script lies in <prefix>/share/tarno/SpeakerDiarization.
here=$(cd "$(dirname "$0")" && pwd -P) || exit 1
exec "$here/../../../lib/tarno/tarno-diarization" "$@"
