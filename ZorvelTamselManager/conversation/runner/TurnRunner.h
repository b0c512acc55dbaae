#pragma once

// The runner of a project turn as the controller holds it: the one thing the controller does to
// it is stop its child process. A stop before the child has started does nothing; afterwards the
// child gets an interrupt and, while it still runs, the terminate and kill escalation.
class TurnRunner {
public:
    virtual ~TurnRunner() = default;
    virtual void stop() = 0;
};
