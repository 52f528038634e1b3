# A private PulseAudio server for measurements and tests, sourced by bash scripts:
#   pulse_start DIR        starts it with its runtime files in DIR: a null sink "quandor_sink" at
#                          48000 Hz s16le stereo, a unix socket, no other module; exports
#                          PULSE_SERVER (and XDG_RUNTIME_DIR, HOME for the client library)
#   pulse_record FILE      records the sink's monitor as raw s16le stereo into FILE in the
#                          background (PULSE_RECORDER is its pid), once the recording has begun
#   pulse_stop_recording   stops it, letting it write what it has
#   pulse_stop             stops the server
# The server runs as the calling user whoever that is; it loads no configuration and touches
# nothing outside DIR. The sink does not rewind: a monitor cannot follow a rewind, so a stream's
# first frames, mixed into time already recorded as silence, would be missing from recordings.

pulse_start() {
  local dir=$1
  mkdir -p "$dir/run" "$dir/home"
  chmod 700 "$dir/run"
  export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home PULSE_SERVER=unix:$dir/run/native
  unset PULSE_SINK PULSE_SOURCE
  pulseaudio --system=false -n --daemonize=no --exit-idle-time=-1 --use-pid-file=false \
    --disable-shm=true --log-target=stderr --log-level=error \
    -L "module-null-sink sink_name=quandor_sink rate=48000 format=s16le channels=2 norewinds=1" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/run/native" \
    >"$dir/pulseaudio.log" 2>&1 &
  PULSE_PID=$!
  local _
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$PULSE_PID" 2>/dev/null || break
    sleep 0.2
  done
  cat "$dir/pulseaudio.log" >&2
  return 1
}

pulse_record() {
  local file=$1 _
  : >"$file"
  parec --raw --format=s16le --rate=48000 --channels=2 --latency-msec=50 \
    -d quandor_sink.monitor >"$file" 2>/dev/null &
  PULSE_RECORDER=$!
  # The idle null sink's monitor gives silence: once some has arrived, the recording runs.
  for _ in $(seq 1 150); do
    [ -s "$file" ] && return 0
    kill -0 "$PULSE_RECORDER" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

pulse_stop_recording() {
  kill -INT "$PULSE_RECORDER" 2>/dev/null
  wait "$PULSE_RECORDER" 2>/dev/null
  PULSE_RECORDER=""
}

pulse_stop() {
  [ -n "${PULSE_RECORDER:-}" ] && pulse_stop_recording
  if [ -n "${PULSE_PID:-}" ]; then
    kill "$PULSE_PID" 2>/dev/null
    wait "$PULSE_PID" 2>/dev/null
    PULSE_PID=""
  fi
}
