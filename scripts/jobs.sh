# Sourced by run.sh and test.sh: the build's parallelism. JOBS=N sets it;
# without it the build tool chooses and the tests run as many as there are
# processors.
if [ -n "${JOBS:-}" ]; then
    case "$JOBS" in
        *[!0-9]* | 0*)
            echo "JOBS must be a whole number from 1 up, not \"$JOBS\"." >&2
            exit 2 ;;
    esac
    BUILD_JOBS="-j $JOBS"
    TEST_JOBS=$JOBS
else
    BUILD_JOBS=
    TEST_JOBS=$(nproc)
fi
