# Sourced by the scripts: checks of their option values. Each sets REPLY to
# the value, or ends the script with status 2 and a message that names the
# option. No VALUE: the option was the last argument.
#
#   option_number WHO OPTION LEAST MOST [VALUE]   a whole number, LEAST to MOST
#   option_folder WHO OPTION WHAT [VALUE]         a folder (its absolute path);
#                                                 WHAT says which in the message
#
#   option_refused WHO ARGUMENT USAGE             an argument the script does not
#                                                 take: named ("unknown option
#                                                 --bogus", "unexpected argument
#                                                 foo"), then the usage
option_number() {
  local who=$1 option=$2 least=$3 most=$4
  if (($# < 5)); then
    echo "$who: $option wants a whole number from $least to $most; none was given" >&2
    exit 2
  fi
  if [[ ! $5 =~ ^[0-9]{1,9}$ ]] || ((10#$5 < least || 10#$5 > most)); then
    echo "$who: $option wants a whole number from $least to $most, not '$5'" >&2
    exit 2
  fi
  REPLY=$((10#$5))
}

option_folder() {
  local who=$1 option=$2 what=$3
  if (($# < 4)) || [[ ! -d $4 ]]; then
    echo "$who: $option wants $what" >&2
    exit 2
  fi
  REPLY=$(cd "$4" && pwd)
}

option_refused() {
  local who=$1 argument=$2 usage=$3
  if [[ $argument == -* ]]; then
    echo "$who: unknown option $argument" >&2
  else
    echo "$who: unexpected argument '$argument'" >&2
  fi
  echo "$usage" >&2
  exit 2
}
