-- tarno 邮件规则模板
--
-- 新邮件保存之前，每封邮件调用一次 process_email(email)。
-- email 是一张表：
--   id, accountId, folderId（可能没有）, subject, preview,
--   from = { name = "...", email = "..." }, to = { ... }, cc = { ... },
--   textBody, htmlBody, date（1970 年起的秒数）, isRead, hasAttachments,
--   tags = { "...", ... }
--
-- 返回一张表，以下键都可以省略：
--   isImportant = true | false
--   isSpam = true | false
--   isSubscription = true          -- 加上标签 "订阅"
--   tags = { "标签", ... }          -- 追加，不重复
--   priority = "low" | "normal" | "high" | "urgent"

function process_email(email)
  local result = {}

  -- 例：老板的邮件标为重要
  -- if email.from.email == "boss@example.com" then
  --   result.isImportant = true
  --   result.priority = "high"
  -- end

  -- 例：退订链接多半是订阅邮件
  -- if string.find(email.textBody, "unsubscribe", 1, true) then
  --   result.isSubscription = true
  -- end

  return result
end
