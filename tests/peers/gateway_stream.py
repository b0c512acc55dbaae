"""Turns a response script of the fake gateway into what /v1/responses sends back.

A script is one JSON object (queued through the control API) describing one answer:

  status          HTTP status (200 by default)
  message         error text for a non-200 body or a failure event
  body            a non-200 (or non-stream) body: a JSON value or a text sent as it is
  content_type    overrides the content type ("text/event-stream" for 200)
  headers         extra response headers
  delay_ms        wait before the response head
  event_delay_ms  wait before every event (a slow stream)
  text / refusal / reasoning / function_calls / output
                  what the answer holds; "output" is a list of items of the types
                  "message" (text, deltas), "refusal" (refusal), "reasoning" (summary) and
                  "function_call" (name, arguments, call_id)
  end             "completed" (default), "failed", "incomplete", "error", "done" (a bare
                  "data: [DONE]"), "eof" (the body just ends)
  done_marker     send "data: [DONE]" after the completion as well
  cut_after       send only the first N events, then end the body (a stream cut short)
  drop_after      send only the first N events, then break the connection
  events          the events to send instead of generated ones: objects are sent as
                  "event:"/"data:" pairs, texts are written as they are
  event_names     false leaves out the "event:" lines
  usage           the usage object of the completion
"""

import json
import secrets

ERROR_BODIES = {
    400: ("invalid_request_error", "bad_request", "Bad request"),
    401: ("invalid_request_error", "invalid_api_key", "Invalid API key"),
    402: ("insufficient_quota", "insufficient_balance", "Insufficient balance"),
    403: ("permission_error", "forbidden", "This request is not allowed"),
    404: ("invalid_request_error", "not_found", "Not found"),
    413: ("invalid_request_error", "request_too_large", "Request too large"),
    429: ("rate_limit_error", "rate_limit_exceeded", "Rate limit reached"),
    500: ("server_error", "server_error", "Internal server error"),
    503: ("server_error", "service_unavailable", "Service unavailable"),
}


def error_body(status, message=None):
    kind, code, default = ERROR_BODIES.get(status, ("server_error", "error", "Request failed"))
    return {"error": {"message": message or default, "type": kind, "code": code}}


def fresh_id(prefix):
    return prefix + "_" + secrets.token_hex(12)


def _chunks(text, size=12):
    return [text[i:i + size] for i in range(0, len(text), size)] or [""]


def _items(script):
    """The output items a script asks for, in order."""
    items = []
    if isinstance(script.get("output"), list):
        items.extend(i for i in script["output"] if isinstance(i, dict))
    if isinstance(script.get("reasoning"), str):
        items.append({"type": "reasoning", "summary": script["reasoning"]})
    if isinstance(script.get("text"), str):
        items.append({"type": "message", "text": script["text"]})
    if isinstance(script.get("refusal"), str):
        items.append({"type": "refusal", "refusal": script["refusal"]})
    if isinstance(script.get("function_calls"), list):
        items.extend(dict(c, type="function_call") for c in script["function_calls"]
                     if isinstance(c, dict))
    if not items and "output" not in script and "events" not in script:
        items.append({"type": "message", "text": "ok"})
    return items


def _message_events(index, wanted, refusal):
    item_id = wanted.get("id") or fresh_id("msg")
    field = "refusal" if refusal else "text"
    text = str(wanted.get(field, ""))
    deltas = wanted.get("deltas")
    if not isinstance(deltas, list):
        deltas = _chunks(text)
    part_type = "refusal" if refusal else "output_text"
    kind = "refusal" if refusal else "output_text"
    empty_part = {"type": part_type, field: ""}
    full_part = {"type": part_type, field: text}
    if not refusal:
        full_part["annotations"] = []
    item = {"id": item_id, "type": "message", "role": "assistant", "status": "completed",
            "content": [full_part]}
    events = [
        {"type": "response.output_item.added", "output_index": index,
         "item": {"id": item_id, "type": "message", "role": "assistant",
                  "status": "in_progress", "content": []}},
        {"type": "response.content_part.added", "item_id": item_id, "output_index": index,
         "content_index": 0, "part": empty_part},
    ]
    for delta in deltas:
        events.append({"type": "response.%s.delta" % kind, "item_id": item_id,
                       "output_index": index, "content_index": 0, "delta": str(delta)})
    events += [
        {"type": "response.%s.done" % kind, "item_id": item_id, "output_index": index,
         "content_index": 0, field: text},
        {"type": "response.content_part.done", "item_id": item_id, "output_index": index,
         "content_index": 0, "part": full_part},
        {"type": "response.output_item.done", "output_index": index, "item": item},
    ]
    return events, item


def _function_call_events(index, wanted):
    item_id = wanted.get("id") or fresh_id("fc")
    arguments = wanted.get("arguments", "{}")
    if not isinstance(arguments, str):
        arguments = json.dumps(arguments, ensure_ascii=False)
    item = {"id": item_id, "type": "function_call", "status": "completed",
            "name": wanted.get("name", "tool"), "call_id": wanted.get("call_id") or fresh_id("call"),
            "arguments": arguments}
    events = [
        {"type": "response.output_item.added", "output_index": index,
         "item": dict(item, status="in_progress", arguments="")},
        {"type": "response.function_call_arguments.delta", "item_id": item_id,
         "output_index": index, "delta": arguments},
        {"type": "response.function_call_arguments.done", "item_id": item_id,
         "output_index": index, "arguments": arguments},
        {"type": "response.output_item.done", "output_index": index, "item": item},
    ]
    return events, item


def _reasoning_events(index, wanted):
    item_id = wanted.get("id") or fresh_id("rs")
    summary = str(wanted.get("summary", ""))
    item = {"id": item_id, "type": "reasoning",
            "summary": [{"type": "summary_text", "text": summary}]}
    events = [
        {"type": "response.output_item.added", "output_index": index,
         "item": {"id": item_id, "type": "reasoning", "summary": []}},
        {"type": "response.reasoning_summary_text.delta", "item_id": item_id,
         "output_index": index, "summary_index": 0, "delta": summary},
        {"type": "response.reasoning_summary_text.done", "item_id": item_id,
         "output_index": index, "summary_index": 0, "text": summary},
        {"type": "response.output_item.done", "output_index": index, "item": item},
    ]
    return events, item


def stream_events(script, model):
    """The events of a 200 answer, in order; a text entry is written to the body as it is."""
    if isinstance(script.get("events"), list):
        return list(script["events"])
    response_id = script.get("id") or fresh_id("resp")
    base = {"id": response_id, "object": "response", "model": model}
    events = [{"type": "response.created",
               "response": dict(base, status="in_progress", output=[])}]
    output = []
    for index, wanted in enumerate(_items(script)):
        kind = wanted.get("type")
        if kind == "function_call":
            more, item = _function_call_events(index, wanted)
        elif kind == "reasoning":
            more, item = _reasoning_events(index, wanted)
        else:
            more, item = _message_events(index, wanted, refusal=(kind == "refusal"))
        events += more
        output.append(item)

    end = script.get("end", "completed")
    message = script.get("message")
    if end == "completed":
        usage = script.get("usage") or {
            "input_tokens": 12, "input_tokens_details": {"cached_tokens": 0},
            "output_tokens": 5, "output_tokens_details": {"reasoning_tokens": 0},
            "total_tokens": 17}
        events.append({"type": "response.completed",
                       "response": dict(base, status="completed", output=output, usage=usage)})
        if script.get("done_marker"):
            events.append("data: [DONE]\n\n")
    elif end == "failed":
        events.append({"type": "response.failed", "response": dict(
            base, status="failed", output=output,
            error={"code": "server_error", "message": message or "The model failed."})})
    elif end == "incomplete":
        events.append({"type": "response.incomplete", "response": dict(
            base, status="incomplete", output=output,
            incomplete_details={"reason": "max_output_tokens"})})
    elif end == "error":
        events.append({"type": "error", "code": "server_error",
                       "message": message or "The model failed.", "param": None})
    elif end == "done":
        events.append("data: [DONE]\n\n")
    return events


def encode_event(event, with_name=True):
    """One event as the bytes of the stream."""
    if isinstance(event, str):
        return event.encode("utf-8")
    data = json.dumps(event, ensure_ascii=False, separators=(",", ":"))
    name = event.get("type") if isinstance(event, dict) else None
    head = "event: %s\n" % name if with_name and isinstance(name, str) else ""
    return (head + "data: " + data + "\n\n").encode("utf-8")
