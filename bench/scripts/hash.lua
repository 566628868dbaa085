-- Hash table reads and writes with string keys, then with number keys
-- outside the array part (fractions, negatives, sparse whole numbers).
local keys = {}
for i = 1, 200 do keys[i] = "key" .. i end
local h = {}
for i = 1, 200 do h[keys[i]] = i end
local sum = 0
for pass = 1, 1500 do
  for i = 1, 200 do
    local k = keys[i]
    h[k] = (h[k] + pass) % 512
    sum = (sum + h[k]) % 30000
  end
end
local obj = {x = 1, y = 2, z = 3}
for _ = 1, 100 do
  for i = 1, 1000 do obj.x = obj.y + obj.z obj.y = obj.x % 17 obj.z = obj.y + 1 end
end
local n = {}
for i = 1, 300 do
  n[i + 0.5] = i
  n[-i] = i
  n[i * 97] = i
end
local nsum = 0
for pass = 1, 300 do
  for i = 1, 300 do
    local a, b, c = i + 0.5, -i, i * 97
    n[a] = (n[a] + n[b]) % 1000
    nsum = (nsum + n[a] + n[c]) % 30000
  end
end
out(sum, obj.x, nsum)
