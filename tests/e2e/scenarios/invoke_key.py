def check(result, context):
    # Every message of every page came through the isolated client, key and all: none was
    # dropped for want of it.
    notices = [line for line in context.stderr_text().splitlines()
               if "did not carry the invocation key" in line]
    assert not notices, f"dropped messages: {notices}"
