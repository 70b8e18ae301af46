#!/bin/busybox sh
# The guest's init: runs r5x on the emulated printer port and reports on the serial
# console. Every case begins with a mark written to the port's unused last address, so
# QEMU's trace can be cut into the same cases. Report lines start with "@@r5x ".
/bin/busybox --install -s /bin
export PATH=/bin HOME=/tmp TERM=xterm LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t tmpfs tmp /tmp
echo "@@r5x begin"

R5X=/r5x/r5x
HELPER=/r5x/r5x_vm_helper
HAS_COMMANDS=$(cat /r5x/has-commands)
# A job that only opens the port: with the command-line jobs a command (its port-error
# exit code is the documented one), else the full-screen program.
OPEN_ONLY=
[ "$HAS_COMMANDS" = yes ] && OPEN_ONLY=id

# load FILE [OPTION...]: a module, unpacked first when compressed.
load() {
  case $1 in
    *.xz) xzcat "$1" > /tmp/module.ko ;;
    *.gz) zcat "$1" > /tmp/module.ko ;;
    *) cp "$1" /tmp/module.ko ;;
  esac
  shift
  insmod /tmp/module.ko "$@" || echo "@@r5x insmod failed: $*"
}

load_all() {
  for file in $(cat "$1"); do
    case $file in
      */parport_pc.ko*) load "$file" io=0x378 irq=none ;;
      *) load "$file" ;;
    esac
  done
}

# case NAME MARK: starts a case.
begin_case() {
  echo "@@r5x case $1"
  $HELPER mark "$2"
}

# report NAME: what the case left in /tmp/NAME.*.
report() {
  echo "@@r5x report $1"
  # The helper's result is the last line; what the command printed comes before it.
  echo "@@r5x result $(tail -n 1 /tmp/$1.result)"
  echo "@@r5x stdout"
  sed '$d' /tmp/$1.result
  echo "@@r5x stderr"
  [ -f /tmp/$1.err ] && cat /tmp/$1.err
  echo "@@r5x trace"
  [ -f /tmp/$1.trace ] && cat /tmp/$1.trace
  echo "@@r5x end"
}

load_all /r5x/modules-base

# No ppdev yet: no /dev/parport0.
begin_case no-ppdev 1
$HELPER run -- $R5X --port=/dev/parport0 $OPEN_ONLY > /tmp/no-ppdev.result 2> /tmp/no-ppdev.err
report no-ppdev

# The bench check's port stage before ppdev is loaded.
begin_case check-no-ppdev 7
$HELPER run -- $R5X check > /tmp/check-no-ppdev.result 2> /tmp/check-no-ppdev.err
report check-no-ppdev

load_all /r5x/modules-ppdev
[ -c /dev/parport0 ] || echo "@@r5x no /dev/parport0 after loading ppdev"

# The full-screen program from start to Quit (Left from Program, then Enter). While it
# sits at its main screen it holds the port, and a second r5x tries the same port.
begin_case screen 2
$HELPER run --pty --step=quiet:700 --step=touch:/tmp/held --step=waitfile:/tmp/go \
  --step='send:\e[D' --step=quiet:300 --step='send:\r' \
  -- $R5X --port=/dev/parport0 --trace=/tmp/screen.trace > /tmp/screen.result 2> /tmp/screen.err &
while [ ! -f /tmp/held ]; do usleep 50000; done
$HELPER run -- $R5X --port=/dev/parport0 --trace=/tmp/busy.trace $OPEN_ONLY \
  > /tmp/busy.result 2> /tmp/busy.err
$HELPER run -- $R5X --port=/dev/parport0 check > /tmp/check-busy.result 2> /tmp/check-busy.err
touch /tmp/go
wait
report screen
report busy
report check-busy

# A user who is not in the port's group (the node is root's alone).
begin_case no-permission 3
$HELPER run --uid=1000 -- $R5X --port=/dev/parport0 $OPEN_ONLY > /tmp/no-permission.result \
  2> /tmp/no-permission.err
report no-permission
begin_case check-no-permission 9
$HELPER run --uid=1000 -- $R5X check > /tmp/check-no-permission.result \
  2> /tmp/check-no-permission.err
report check-no-permission

# The adapter stage on a port with nothing attached (-parallel null).
begin_case check-adapter 8
$HELPER run -- $R5X --port=/dev/parport0 --trace=/tmp/check-adapter.trace check --empty-socket \
  > /tmp/check-adapter.result 2> /tmp/check-adapter.err
report check-adapter

# Program (Enter opens the Program menu, four times Down reaches Program, Enter opens
# its range dialog, Enter starts) and SIGTERM once a good part of the run is traced.
begin_case sigterm 4
$HELPER run --pty --step=quiet:700 --step='send:\r' --step=quiet:300 \
  --step='send:\e[B\e[B\e[B\e[B' --step=quiet:300 --step='send:\r' --step=quiet:300 \
  --step='send:\r' --step=waitsize:/tmp/sigterm.trace:40000 --step=signal:15 \
  -- $R5X --port=/dev/parport0 --trace=/tmp/sigterm.trace > /tmp/sigterm.result 2> /tmp/sigterm.err
report sigterm

# A fault (SIGSEGV) at pins' 12 V step, and in the middle of check --test-chip's
# programming (with the chip named: none answers on QEMU's port): the fault path must
# leave the real port safe, as QEMU's own log shows.
if [ "$HAS_COMMANDS" = yes ]; then
  begin_case pins-fault 10
  $HELPER run --pty --step=quiet:700 --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' --step=quiet:150 --step='send:\r' \
    --step=quiet:300 --step='send:y' --step=quiet:500 --step=signal:11 \
    -- $R5X --port=/dev/parport0 --trace=/tmp/pins-fault.trace pins \
    > /tmp/pins-fault.result 2> /tmp/pins-fault.err
  report pins-fault

  begin_case check-fault 11
  $HELPER run --step=quiet:3500 --step=signal:11 \
    -- $R5X --port=/dev/parport0 --trace=/tmp/check-fault.trace --device=at89c51 check \
    --test-chip --yes > /tmp/check-fault.result 2> /tmp/check-fault.err
  report check-fault
fi

# A command-line read, when this r5x has one. No chip answers on QEMU's port: with the
# chip named and --force, read takes the size from the name whatever the signature.
if [ "$HAS_COMMANDS" = yes ]; then
  begin_case read 5
  $HELPER run -- $R5X --port=/dev/parport0 --trace=/tmp/read.trace --device=at89c52 --force \
    --range=0000-003F read /tmp/read.bin > /tmp/read.result 2> /tmp/read.err
  echo "size=$(wc -c < /tmp/read.bin)" >> /tmp/read.err  # the file itself stays behind
  report read
fi

$HELPER mark 6
echo "@@r5x done"
poweroff -f
