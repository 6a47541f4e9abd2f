#!/usr/bin/env bash
# Synthesises the reader's flip and transition sounds from shaped noise.
# Run by hand after changing a recipe (needs Debian's sox and lame); the
# generated MP3 files are committed so the build itself needs neither.
#   bash web/qv-3dbook-runtime/sounds-src/make-sounds.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
engine="$here/../preview-host-engine/shared"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name  duration  noise  sox effects (filters shape the colour, fade the envelope)
make() {
  local out=$1 length=$2 colour=$3
  shift 3
  sox -q -n -r 22050 -c 1 -b 16 "$work/s.wav" synth "$length" "$colour" gain -8 "$@"
  lame --quiet -m m -b 48 --resample 22.05 --noreplaygain "$work/s.wav" "$out"
}

paper="$engine/flip-sounds"
wind="$engine/transition-sounds"
mkdir -p "$paper" "$wind"

# Paper: a short brushed rustle with a soft snap at the end.
make "$paper/fast-page.mp3" 0.28 pinknoise highpass 900 lowpass 6000 fade q 0.02 0.28 0.14 gain -9
make "$paper/light-page.mp3" 0.42 pinknoise highpass 700 lowpass 5200 tremolo 18 30 fade q 0.05 0.42 0.22 gain -10
make "$paper/glossy-page.mp3" 0.45 whitenoise highpass 1800 lowpass 9000 tremolo 26 40 fade q 0.04 0.45 0.2 gain -14
make "$paper/heavy-page.mp3" 0.6 brownnoise highpass 120 lowpass 2400 tremolo 9 35 fade q 0.08 0.6 0.3 gain -4
make "$paper/thin-paper.mp3" 0.38 whitenoise highpass 2400 lowpass 8000 tremolo 32 45 fade q 0.03 0.38 0.2 gain -16
make "$paper/oily-paper.mp3" 0.5 pinknoise highpass 400 lowpass 3200 tremolo 12 25 fade q 0.07 0.5 0.28 gain -8
make "$paper/coated-paper.mp3" 0.36 pinknoise highpass 1200 lowpass 7000 tremolo 22 30 fade q 0.02 0.36 0.12 gain -10
make "$paper/thick-glossy.mp3" 0.55 brownnoise highpass 200 lowpass 4200 tremolo 14 30 fade q 0.05 0.55 0.25 gain -5

# Transitions: filtered wind, swept by the band-pass centre and the envelope.
make "$wind/light-speed.mp3" 0.5 pinknoise sinc 600-6000 fade h 0.1 0.5 0.3 gain -10
make "$wind/light-speed-wind.mp3" 0.7 pinknoise sinc 400-4200 tremolo 3 40 fade h 0.15 0.7 0.4 gain -9
make "$wind/light-speed-1.mp3" 0.45 whitenoise sinc 1500-8000 fade t 0.08 0.45 0.3 gain -16
make "$wind/light-speed-2.mp3" 0.55 whitenoise sinc 900-5000 fade t 0.12 0.55 0.35 gain -15
make "$wind/heavy-wind.mp3" 0.9 brownnoise sinc 60-1400 tremolo 2 50 fade h 0.25 0.9 0.45 gain -2
make "$wind/gentle-wind.mp3" 0.8 pinknoise sinc 200-1800 tremolo 1.5 30 fade h 0.3 0.8 0.4 gain -12
make "$wind/extreme-speed.mp3" 0.35 whitenoise sinc 2000-9000 fade t 0.05 0.35 0.25 gain -14
make "$wind/fast-pass.mp3" 0.4 pinknoise sinc 800-5000 tremolo 5 40 fade t 0.12 0.4 0.25 gain -9
make "$wind/fast-flyby.mp3" 0.5 pinknoise sinc 500-3500 tremolo 4 60 fade q 0.2 0.5 0.28 gain -8
make "$wind/fast-wind.mp3" 0.45 pinknoise sinc 700-4000 fade h 0.1 0.45 0.3 gain -10
make "$wind/slow-wind.mp3" 1.0 brownnoise sinc 150-1600 tremolo 1 40 fade h 0.4 1.0 0.5 gain -4
make "$wind/slow-wind-2.mp3" 1.1 brownnoise sinc 120-1200 tremolo 0.8 45 fade h 0.45 1.1 0.55 gain -3
make "$wind/power-wind.mp3" 0.7 brownnoise sinc 80-2400 tremolo 3 55 fade q 0.15 0.7 0.35 gain -1
make "$wind/medium-wind.mp3" 0.6 pinknoise sinc 300-2600 tremolo 2 40 fade h 0.18 0.6 0.35 gain -7
