// Body of an async function (siteOrigin, tokenName, expectedName), run in the portal page's
// isolated world: it shares the page's origin, cookies and fetch but none of its scripts.
if (location.origin !== siteOrigin) return { status: "invalid" };

const request = async (path, body) => {
  const init = { credentials: "same-origin", redirect: "error", cache: "no-store" };
  if (body !== undefined) {
    init.method = "POST";
    init.headers = { "Content-Type": "application/json" };
    init.body = JSON.stringify(body);
  }
  const response = await fetch("/portal-api/" + path, init);
  if (response.status === 401) throw "login";
  if (response.status < 200 || response.status > 299) throw "unavailable";
  return await response.json();
};

try {
  const account = await request("account");
  if (typeof account.username !== "string" || account.api_base !== siteOrigin + "/v1" ||
      typeof account.balance_cny_minor !== "number" || !Number.isFinite(account.balance_cny_minor))
    return { status: "invalid" };
  if (expectedName !== "" && expectedName !== account.username) return { status: "changed" };
  const result = { status: "ok", name: account.username, minor: account.balance_cny_minor };
  if (tokenName === "") return result;

  const find = async () => (await request("tokens")).items.find((row) =>
      row !== null && typeof row === "object" && row.name === tokenName && row.status === 1 &&
      Number.isSafeInteger(row.id) && row.id > 0);
  let token = await find();
  if (token === undefined) {
    await request("tokens", { name: tokenName });
    token = await find();
  }
  if (token === undefined || location.origin !== siteOrigin) return { status: "token" };
  const answer = await request("tokens/" + token.id + "/key", {});
  if (typeof answer.key !== "string") return { status: "token" };
  result.key = answer.key;
  return result;
} catch (error) {
  if (error === "login") return { status: "login" };
  return { status: tokenName !== "" ? "token" : "unavailable" };
}
